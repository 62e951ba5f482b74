; Times the datasette's pulses through CIA 1's FLAG interrupt (ICR mask $90), which the free KERNAL's own
; tape loader does not use (it polls). The KERNAL is switched out ($01 = $15: I/O, RAM at $E000, the
; cassette motor on), the IRQ vector at $FFFE points here, CIA 2's timer A runs free from $FFFF; each FLAG
; interrupt stores the timer (low byte at $C000 + n, the high byte read before it at $C100 + n and the one
; read after it at $C200 + n) and counts n at $FB. After 40
; pulses the interrupt is switched off and 0 goes to $D7FF; the host-side test (tape_machine_test) takes
; the intervals from the table and compares them with the tape's pulse lengths. The main loop is a JMP to
; itself and the screen is off (no bad lines), so an interrupt enters within 3 cycles of its signal.

        .include "prg.inc"

PULSES = 40

start:  sei
        cia_irqs_off
        lda     #0
        sta     $FB
        sta     $DC0E
        sta     $DC0F
        lda     #$15                    ; I/O, RAM at $A000 and $E000, motor on (bit 5 low)
        sta     $01
        lda     #<irq
        sta     $FFFE
        lda     #>irq
        sta     $FFFF
        lda     #$FF
        sta     $DD04
        sta     $DD05
        lda     #$11                    ; CIA 2 timer A: load, start, continuous
        sta     $DD0E
        lda     #$90                    ; CIA 1: FLAG interrupt on
        sta     $DC0D
        lda     #$0B                    ; screen off: no bad lines to delay an interrupt
        sta     $D011
        ldx     #2                      ; two frame starts, so the next frame has none
frame:  bit     $D011
        bpl     frame
:       bit     $D011
        bmi     :-
        dex
        bne     frame
        lda     #$5A                    ; ready: the test presses PLAY now
        sta     $FC
        cli
wait:   jmp     wait

irq:    pha
        txa
        pha
        tya
        pha
        ldy     $DD05                   ; high byte, low byte, high byte again: the same number of
        lda     $DD04                   ; cycles after every entry (the host works out which high byte
        ldx     $DD05                   ; goes with the low byte when a borrow fell between)
        sty     $FD
        stx     $FE
        ldy     $FB
        sta     $C000, y
        lda     $FD
        sta     $C100, y
        lda     $FE
        sta     $C200, y
        lda     $DC0D                   ; acknowledged
        iny
        sty     $FB
        cpy     #PULSES
        bne     done
        lda     #$7F
        sta     $DC0D
        lda     #0
        sta     $D7FF
done:   pla
        tay
        pla
        tax
        pla
        rti
