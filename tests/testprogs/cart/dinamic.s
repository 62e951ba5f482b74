; Type 17, Dinamic (8K mode): a read of $DE00-$DEFF selects the bank of its offset; writes change nothing.
;
; Result at $D7FF: 0 pass, else the failing check's number.

        .include "cart.inc"

        crt_header 17, 0, 1, "MORVEX DINAMIC"

        cbm80_boot $2000
        check   $9FFF, $A0, 1
        lda     $DE02                   ; bank 2
        check   $9FFF, $A2, 2
        lda     #$00
        sta     $DE03                   ; ignored
        check   $9FFF, $A2, 3
        lda     $DE01
        check   $9FFF, $A1, 4
        lda     $DE00
        check   $9FFF, $A0, 5
        report_and_end

        chip_end $8000, $1FFF
        .byte   $A0
        fill_banks 1, 3, $8000, $A1
