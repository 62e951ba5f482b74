; For the debugger's program test (not in the test list: it waits for a key). Fills page $C0 with the
; pattern i XOR $A5, masks interrupts, starts CIA1 timer A one-shot and waits for SPACE, reading $DC01
; only. Then it reads $DC0D: 42 to $D7FF when the timer's flag is still set (nothing read it while the
; debugger looked at the CIA), else 1.

        .include "prg.inc"

start:  sei
        ldx     #0
fill:   txa
        eor     #$A5
        sta     $C000,x
        inx
        bne     fill
        lda     #$7F            ; no CIA1 interrupt sources: only the flag is set
        sta     $DC0D
        lda     #$00            ; timer A stopped
        sta     $DC0E
        lda     $DC0D           ; flags cleared
        lda     #$10            ; timer A from $0010, one-shot
        sta     $DC04
        lda     #$00
        sta     $DC05
        lda     #$19            ; start, one-shot, load
        sta     $DC0E
        lda     #$7F            ; keyboard row 7 (SPACE is column 4)
        sta     $DC00
wait:   lda     $DC01
        and     #$10
        bne     wait
        lda     $DC0D
        and     #$01
        beq     fail
        lda     #42
        sta     $D7FF
        jmp     *
fail:   lda     #1
        sta     $D7FF
        jmp     *
