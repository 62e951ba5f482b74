; A busy screen for the whole-machine benchmark: 25 text rows (a bad line every 8 lines), all eight
; sprites enabled (some multicolour and expanded) and moving one pixel per frame, the KERNAL's
; interrupt running as usual.
        .include "prg.inc"

start:  ldx     #0
fill:   txa
        sta     $0400,x
        sta     $0500,x
        sta     $0600,x
        sta     $06E8,x
        and     #15
        sta     $D800,x
        sta     $D900,x
        sta     $DA00,x
        sta     $DAE8,x
        lda     #$A5
        sta     $0340,x         ; sprite data (and beyond: harmless)
        inx
        bne     fill
        ldx     #7
pointers:
        lda     #$0D
        sta     $07F8,x
        txa
        sta     $D027,x
        dex
        bpl     pointers
        ldx     #14
        ldy     #60
place:  tya
        sta     $D001,x
        asl
        sta     $D000,x
        tya
        clc
        adc     #18
        tay
        dex
        dex
        bpl     place
        lda     #$FF
        sta     $D015
        lda     #$0F
        sta     $D01C
        lda     #$33
        sta     $D01D
        lda     #$C3
        sta     $D017
loop:   lda     #250
wait:   cmp     $D012
        bne     wait
        ldx     #14
move:   inc     $D000,x
        dex
        dex
        bpl     move
        jmp     loop
