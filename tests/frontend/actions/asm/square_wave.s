; A steady square wave for the sound recording test: SID voice 1 plays a pulse of width $800 (half the
; period) at 1000 Hz on the PAL clock (frequency register 17028 = 1000 x 2^24 / 985248), full volume,
; gate on with sustain at its maximum. Then the processor waits forever with interrupts off.
        .setcpu "6502"
        .segment "LOADADDR"
        .word   $0801
        .segment "CODE"
; 10 SYS2061
        .word   basicEnd, 10
        .byte   $9E, "2061", 0
basicEnd:
        .word   0

sid     = $D400
start:  sei
        ldx     #$18
        lda     #0
clear:  sta     sid,x           ; every register 0
        dex
        bpl     clear
        lda     #<17028
        sta     sid+0           ; frequency low
        lda     #>17028
        sta     sid+1           ; frequency high
        lda     #$00
        sta     sid+2           ; pulse width low
        lda     #$08
        sta     sid+3           ; pulse width high: $800
        lda     #$00
        sta     sid+5           ; attack 0, decay 0
        lda     #$F0
        sta     sid+6           ; sustain 15, release 0
        lda     #$0F
        sta     sid+24          ; volume 15, no filter
        lda     #$41
        sta     sid+4           ; pulse, gate on
wait:   jmp     wait
