; Type 0 as 16K (EXROM and GAME asserted): ROML at $8000 and ROMH at $A000 from one 16 KB chip; with LORAM
; clear $8000 is RAM (a write went there) while ROMH stays.
;
; Result at $D7FF: 0 pass, else the failing check's number.

        .include "cart.inc"

        crt_header 0, 0, 0, "MORVEX NORMAL 16K"

        cbm80_boot $4000
        lda     #$37                    ; the port's outputs (the KERNAL has not set them yet)
        sta     $01
        lda     #$2F
        sta     $00
        check   $9FFF, $A0, 1           ; ROML
        check   $BFFF, $B0, 2           ; ROMH: the chip's second half
        check   $A000, $B0, 3
        lda     #$55
        sta     $9FFF
        sta     $BFFF
        check   $9FFF, $A0, 4
        check   $BFFF, $B0, 5
        lda     #$36                    ; LORAM clear: RAM at $8000, ROMH stays
        sta     $01
        check   $9FFF, $55, 6
        check   $BFFF, $B0, 7
        lda     #$37
        sta     $01
        report_and_end

        chip_end $8000, $1FFF
        .byte   $A0                     ; $9FFF
        .res    $2000, $B0              ; $A000-$BFFF
