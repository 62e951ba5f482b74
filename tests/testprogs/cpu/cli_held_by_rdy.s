; CLI held by RDY in its last cycle (PAL 6569, the bad line at raster line $33, YSCROLL 3): while the VIC-II
; holds CLI's dummy read, I is already clear, so an IRQ asserted before the hold ends is taken right after
; CLI; when CLI runs unheld (or its opcode fetch is the held read) the IRQ waits for the instruction after
; it.
;
; CIA1's timer A interrupt is left pending (never acknowledged): the IRQ line stays low all the time. Each
; trial runs CLI; SEI with I set, CLI's opcode fetch in cycle T = 25 - k of line $33 (trial k = 0-39;
; k > 24: the end of line $32; the exact start: bad_line_sweep.inc). Cycles numbered 1-63 in the line;
; BA falls in cycle 12, so reads stop from cycle 12 and go on in cycle 55.
;   T <= 10: CLI runs unheld; its poll still sees I set, the IRQ is taken after SEI (return to CLI + 2).
;   T = 11:  CLI's dummy read (cycle 12) is held until 55: I is clear during the hold, the IRQ is taken
;            right after CLI (return to CLI + 1).
;   T >= 12: CLI's opcode fetch, or a read before it, is held; CLI then runs unheld after the bad line's
;            fetches: CLI + 2.
; So trial 14 alone returns to CLI + 1. The IRQ handler looks at the return address it was given.
;
; Result at $D7FF: 0 pass; 1 a trial differs from the table ($02 = the first such trial, $0340 + k = 1
; where trial k returned to CLI + 1); 2 an IRQ returned elsewhere ($06 = the return address's low byte);
; 3 a trial without IRQ.

        .include "prg.inc"
        .include "bad_line_sweep.inc"

results = $0340

start:  sei
        cia_irqs_off
        lda     #0
        sta     $D01A           ; no VIC-II interrupts
        sta     $D015           ; no sprites
        lda     #$1B            ; screen on, YSCROLL 3: line $33 is a bad line
        sta     $D011
        lda     #$35            ; RAM under the KERNAL: our own IRQ vector
        sta     $01
        lda     #<irq
        sta     $FFFE
        lda     #>irq
        sta     $FFFF
        lda     #0
        sta     $03             ; trial number k
; CIA1 timer A: one underflow, interrupt enabled, never acknowledged.
        lda     #$10
        sta     $DC04
        lda     #0
        sta     $DC05
        lda     #$81
        sta     $DC0D
        lda     #$19            ; start, one-shot, load
        sta     $DC0E
        ldx     #0
pend:   dex
        bne     pend            ; the timer has long underflowed: IRQ low

trial:  bad_line_sweep          ; cycle 25 - k of line $33
cliAt:  cli
        sei
        .assert >(cliAt + 2) = >cliAt, error, "the return addresses differ in their high byte"
        lda     #3              ; no IRQ: impossible with the line low
        report_code

irq:    pla                     ; P
        pla                     ; the return address's low byte
        sta     $06
        pla
        cmp     #>cliAt
        bne     elsewhere
        ldx     $03
        lda     #0
        sta     results,x
        lda     $06
        cmp     #<(cliAt + 2)
        beq     next
        cmp     #<(cliAt + 1)
        bne     elsewhere
        lda     #1
        sta     results,x
next:   inc     $03
        lda     $03
        cmp     #40
        beq     swept
        jmp     trial
swept:  sweep_report results, expected
elsewhere:
        lda     #2
        report_code

; Trial k: 1 when the IRQ is taken right after CLI (CLI's opcode fetch in cycle 25 - k of line $33).
expected:
        .byte   0, 0, 0, 0, 0, 0, 0, 0, 0, 0    ; T = 25 .. 16
        .byte   0, 0, 0, 0, 1, 0, 0, 0, 0, 0    ; T = 15 .. 6
        .byte   0, 0, 0, 0, 0, 0, 0, 0, 0, 0    ; T = 5 .. 1, 63 .. 59 of line $32
        .byte   0, 0, 0, 0, 0, 0, 0, 0, 0, 0    ; T = 58 .. 49 of line $32
