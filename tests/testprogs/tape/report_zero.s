; The smallest program that reports: RUN writes 0 to $D7FF. The tape tests save it in the KERNAL's tape
; format (tests/media/tape/kernal_tape.h) and LOAD it from the datasette.

        .setcpu "6502"

        .segment "LOADADDR"
        .word   $0801

        .segment "CODE"
; 10 SYS2061
        .word   basicEnd, 10
        .byte   $9E, "2061", 0
basicEnd:
        .word   0

start:  lda     #0
        sta     $D7FF
        rts
