; The smallest program that reports: RUN writes 0 to $D7FF. The tape tests save it in the KERNAL's tape
; format (tests/media/tape/kernal_tape.h) and LOAD it from the datasette.

        .include "prg.inc"

start:  lda     #0
        sta     $D7FF
        rts
