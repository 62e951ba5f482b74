; Type 15, System 3 (8K mode): any access to $DE00-$DEFF, read or write, selects the bank of its offset.
;
; Result at $D7FF: 0 pass, else the failing check's number.

        .include "cart.inc"

        crt_header 15, 0, 1, "MORVEX SYSTEM 3"

        cbm80_boot $2000
        check   $9FFF, $A0, 1
        lda     $DE03                   ; a read selects bank 3
        check   $9FFF, $A3, 2
        lda     #$00
        sta     $DE01                   ; a write bank 1, whatever its value
        check   $9FFF, $A1, 3
        ldx     #2
        lda     $DE00, x                ; indexed: bank 2
        check   $9FFF, $A2, 4
        lda     $DE00
        check   $9FFF, $A0, 5
        report_and_end

        chip_end $8000, $1FFF
        .byte   $A0
        fill_banks 1, 3, $8000, $A1
