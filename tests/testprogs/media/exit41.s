; Ends the run at once: writes 41 to the debug cartridge's register. The media tests start it from the
; command line, a drop, a second instance and the disk file selector, and read 41 as the exit code.

        .setcpu "6502"

        .segment "LOADADDR"
        .word   $0801

        .segment "CODE"
        .word   basicEnd, 10
        .byte   $9E, "2061", 0
basicEnd:
        .word   0
        lda     #41
        sta     $D7FF
        jmp     *
