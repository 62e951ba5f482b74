; An 8K Ultimax cartridge whose reset vector writes 42 to the debug cartridge's register: the media tests
; mount it from the command line and read 42 as the exit code.

        .include "cart.inc"

        crt_header 0, 1, 0, "MORVEX EXIT 42"

        chip    0, $E000, $2000
start:  lda     #42
        sta     $D7FF
        jmp     *
irq:    rti
        .res    $FFFA - *, $FF
        .word   irq, start, irq
