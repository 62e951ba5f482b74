; Type 5, Ocean (8K mode): the bank register at $DE00 (value AND 63, read back whole), other I/O1 offsets
; are not the register.
;
; Result at $D7FF: 0 pass, else the failing check's number.

        .include "cart.inc"

        crt_header 5, 0, 1, "MORVEX OCEAN"

        cbm80_boot $2000
        check   $9FFF, $A0, 1
        lda     #$41                    ; bank 1
        sta     $DE00
        check   $9FFF, $A1, 2
        check   $8000, $A1, 3
        check   $DE00, $41, 4           ; the register reads back
        lda     #$03
        sta     $DE00
        check   $9FFF, $A3, 5
        lda     #$02
        sta     $DE01                   ; not the register
        check   $9FFF, $A3, 6
        lda     #$00
        sta     $DE00
        check   $9FFF, $A0, 7
        report_and_end

        chip_end $8000, $1FFF
        .byte   $A0
        fill_banks 1, 3, $8000, $A1
