; The raster player (164 bytes) and its interrupt handler (48 bytes): play is called once a frame from
; the VIC-II's raster interrupt at line $30 through the hardware IRQ vector, with the KERNAL banked out.
.include "psid_driver.inc"
.segment "CODE"
routine_start:
        common_setup $35, 1, 0
        .byte $a9               ; LDA #init configuration
        tok $00
        sta $01
        call_init
        set_irq_vector
        lda #$30                ; raster compare line $30
        sta $d012
        lda $d011
        and #$7f
        sta $d011
        lda #$01                ; raster interrupt on
        sta $d01a
        cli
        player_idle
        .res 163 - (* - routine_start), $ea
        tok $0a                 ; the copy byte
        handler 0
