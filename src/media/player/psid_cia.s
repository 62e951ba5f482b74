; The CIA-timer player (151 bytes) and its interrupt handler (48 bytes): play is called on every
; CIA 1 timer A interrupt through the hardware IRQ vector, with the KERNAL banked out.
.include "psid_driver.inc"
.segment "CODE"
routine_start:
        common_setup $35, 0, 1
        .byte $a9               ; LDA #init configuration
        tok $00
        sta $01
        call_init
        set_irq_vector
        lda #$81                ; CIA 1 timer A interrupt on, the timer started from its latch
        sta $dc0d
        lda #$11
        sta $dc0e
        cli
        player_idle
        .res 150 - (* - routine_start), $ea
        tok $0a                 ; the copy byte
        handler 1
