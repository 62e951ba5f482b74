; A PSID without a play address (the format lets init install its own interrupt): init hooks the
; KERNAL's IRQ vector at $0314 and returns; the handler counts the KERNAL's timer interrupts and after 50
; writes the subtune number - 1 to $D7FF (0: song 1, the start song). With the player's interrupt (a
; JSR to address 0 per interrupt) it would crash instead.
.include "psid.inc"
        psid_header init, 0, 2, 1, $0014, "play address zero"
init:   sei
        sta song
        lda #<irq
        sta $0314
        lda #>irq
        sta $0315
        lda #0
        sta count
        lda #$0f
        sta $d418
        cli
        rts
irq:    inc count
        lda count
        cmp #50
        bne done
        lda song
        sta $d7ff
done:   jmp $ea31
song:   .byte 0
count:  .byte 0
