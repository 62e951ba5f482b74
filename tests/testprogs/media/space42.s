; Waits for SPACE on the keyboard matrix (row 7, column 4), then writes 42 to the debug cartridge's
; register. The media tests save a state while it waits and start from that state (or replay a recording
; of the key press).

        .setcpu "6502"

        .segment "LOADADDR"
        .word   $0801

        .segment "CODE"
        .word   basicEnd, 10
        .byte   $9E, "2061", 0
basicEnd:
        .word   0
        sei
        lda     #$FF
        sta     $DC02                   ; port A drives the rows
        lda     #$00
        sta     $DC03                   ; port B reads the columns
        lda     #$7F
        sta     $DC00                   ; row 7 only
wait:   lda     $DC01
        and     #$10
        bne     wait
        lda     #42
        sta     $D7FF
        jmp     *
