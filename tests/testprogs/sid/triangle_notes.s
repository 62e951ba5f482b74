; One triangle note per subtune on voice 1 (PAL frequencies): song 1 220 Hz, song 2 440 Hz, song 3
; 880 Hz; attack 0, sustain 15, so the note stands at full level while the gate stays on. Play does
; nothing (the raster player calls it once a frame).
.include "psid.inc"
        psid_header init, play, 3, 2, $0014, "triangle notes"
init:   tax
        lda #0
        ldy #$18
clear:  sta $d400,y
        dey
        bpl clear
        lda freq_lo,x
        sta $d400
        lda freq_hi,x
        sta $d401
        lda #$00
        sta $d405               ; attack 0, decay 0
        lda #$f0
        sta $d406               ; sustain 15, release 0
        lda #$0f
        sta $d418
        lda #$11                ; triangle, gate
        sta $d404
play:   rts
; round(f x 2^24 / 985248)
freq_lo: .byte <3746, <7493, <14985
freq_hi: .byte >3746, >7493, >14985
