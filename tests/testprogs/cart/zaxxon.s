; Type 18, Zaxxon (16K mode): a 4 KB ROML chip mirrored over $8000-$9FFF; a read of $8000-$8FFF selects
; ROMH bank 0, a read of $9000-$9FFF ROMH bank 1, and ROML stays bank 0's.
;
; Result at $D7FF: 0 pass, else the failing check's number.

        .include "cart.inc"

        crt_header 18, 0, 0, "MORVEX ZAXXON"

        cbm80_boot $1000
        lda     $8FFF                   ; ROMH bank 0
        check_a $A0, 1
        check   $BFFF, $B0, 2
        lda     $9FFF                   ; the mirror, and ROMH bank 1
        check_a $A0, 3
        check   $BFFF, $B1, 4
        check   $A000, $B1, 5
        lda     $8000
        check   $BFFF, $B0, 6
        lda     $9123
        cmp     $8123                   ; the mirror reads the same byte (and selects bank 0 again)
        beq     :+
        lda     #7
        jmp     fail
:       check   $BFFF, $B0, 8
        report_and_end

        chip_end $8000, $0FFF
        .byte   $A0                     ; $8FFF, seen at $9FFF too
        fill_chip 0, $A000, $2000, $B0
        fill_chip 1, $A000, $2000, $B1
