; Type 19, Magic Desk (8K mode): $DE00 takes the bank (value AND 63) and reads back; bit 7 switches the
; cartridge off (the RAM at $8000 shows), a value without it on again.
;
; Result at $D7FF: 0 pass, else the failing check's number.

        .include "cart.inc"

        crt_header 19, 0, 1, "MORVEX MAGIC DESK"

        cbm80_boot $2000
        check   $9FFF, $A0, 1
        lda     #$5C
        sta     $9FFF
        lda     #$03
        sta     $DE00
        check   $9FFF, $A3, 2
        check   $DE00, $03, 3
        lda     #$80                    ; off
        sta     $DE00
        check   $9FFF, $5C, 4
        lda     #$01                    ; on, bank 1
        sta     $DE00
        check   $9FFF, $A1, 5
        lda     #$42                    ; bank 2 (AND 63)
        sta     $DE00
        check   $9FFF, $A2, 6
        report_and_end

        chip_end $8000, $1FFF
        .byte   $A0
        fill_banks 1, 3, $8000, $A1
