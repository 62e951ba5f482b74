; Type 0 as 8K (EXROM asserted, GAME high): ROML shows bank 0 at $8000-$9FFF, a write there reaches the
; RAM underneath (seen with LORAM clear) and not the ROM.
;
; Result at $D7FF: 0 pass, else the failing check's number.

        .include "cart.inc"

        crt_header 0, 0, 1, "MORVEX NORMAL 8K"

        cbm80_boot $2000
        lda     #$37                    ; the port's outputs (the KERNAL has not set them yet)
        sta     $01
        lda     #$2F
        sta     $00
        check   $9FFF, $A8, 1           ; bank 0's signature
        check   $8004, $C3, 2           ; and its header, read through ROML
        lda     #$55
        sta     $9FFF                   ; the RAM underneath takes the write
        check   $9FFF, $A8, 3           ; the ROM does not
        lda     #$36                    ; LORAM clear: $8000 is RAM
        sta     $01
        check   $9FFF, $55, 5
        lda     #$37
        sta     $01
        check   $9FFF, $A8, 6
        report_and_end

        chip_end $8000, $1FFF
        .byte   $A8                     ; $9FFF
