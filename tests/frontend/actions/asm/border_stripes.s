; Border stripes that move from frame to frame, for the rendering tests: the border colour steps once
; every 11 cycles (INC 6, NOP 2, JMP 3), 16 colours in 176 cycles; a PAL frame of 19656 cycles is no
; multiple of that, so consecutive frames show the stripes at different places. Interrupts stay on.
        .include "prg.inc"

start:  inc     $D020
        nop
        jmp     start
