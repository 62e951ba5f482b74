; The init routine (169 bytes): for tunes that install their own interrupt handling. The KERNAL's
; environment: ROMs in, the IRQ vector at the KERNAL's handler, an RTI as the NMI handler, CIA 1 timer A
; running with its interrupt; then init is called with the interrupts on, and the routine idles.
.include "psid_driver.inc"
.segment "CODE"
routine_start:
        common_setup $37, 0, 1
        lda #$31                ; IRQ vector $0314/$0315 := $EA31
        sta $0314
        lda #$ea
        sta $0315
        lda #$40                ; an RTI at $0100, the NMI vector $0318/$0319 at it
        sta $0100
        lda #$00
        sta $0318
        lda #$01
        sta $0319
        lda #$81                ; CIA 1 timer A interrupt on, the timer started from its latch
        sta $dc0d
        lda #$11
        sta $dc0e
        cli
        call_init
; Idle: the host changes the subtune operand (or the copy byte) to restart; both reads must differ.
idle:   beq_operand_unchanged same
        beq_operand_unchanged same
        .byte $4c               ; JMP driver: start again with the new song
        tok $0b
        tok $0c
same:   .byte $4c               ; JMP idle (20 bytes before the operand)
        tok $0d
        tok $0e
        .res 168 - (* - routine_start), $ea
        tok $0a                 ; the copy byte
