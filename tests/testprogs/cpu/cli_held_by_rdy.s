; CLI held by RDY in its last cycle (PAL, the bad line at raster line $33): while the VIC-II holds CLI's
; dummy read, I is already clear, so an IRQ asserted before the hold ends is taken right after CLI; when
; CLI runs unheld (or its opcode fetch is the held read) the IRQ waits for the instruction after it.
;
; CIA1's timer A interrupt is left pending (never acknowledged): the IRQ line stays low all the time. Each
; trial waits for line $32, waits a number of cycles that grows by one from trial to trial (a slide of
; CMP #$C9 bytes entered at a varying offset), then runs CLI; SEI with I set. The IRQ handler looks at the
; return address it was given: CLI + 1 (taken right after CLI: CLI's dummy read was held) or CLI + 2
; (taken after SEI). 40 trials cover more than a whole window of cycle positions around the bad line's
; first held cycle, so on the real machine some trial returns to CLI + 1 and the others to CLI + 2.
;
; Result at $D7FF: 0 pass; 1 no trial was taken right after CLI; 2 an IRQ returned elsewhere; 3 a trial
; without IRQ. $02 = the number of trials taken right after CLI.

        .include "prg.inc"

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
        sta     $02             ; trials taken right after CLI
        sta     $03             ; the slide offset of the trial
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

trial:  lda     $03
        clc
        adc     #<slide
        sta     $04
        lda     #>slide
        adc     #0
        sta     $05
        ldx     #$31
line31: bit     $D011
        bmi     line31
        cpx     $D012
        bne     line31
        ldx     #$32
line32: cpx     $D012
        bne     line32
        nop                     ; 20 cycles on to the slide
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        jmp     ($0004)
; Entered at offset k (0..39): 43 - k cycles to the CLI, whether k is even or odd.
slide:  .res    40, $C9
        .byte   $C5, $EA
cliAt:  cli
        sei
        lda     #3              ; no IRQ: impossible with the line low
        jmp     report

irq:    pla                     ; P
        pla                     ; the return address's low byte
        sta     $06
        pla
        lda     $06
        cmp     #<(cliAt + 2)
        beq     next
        cmp     #<(cliAt + 1)
        bne     elsewhere
        inc     $02
next:   inc     $03
        lda     $03
        cmp     #40
        bne     trial
        lda     $02
        bne     pass
        lda     #1
        jmp     report
elsewhere:
        lda     #2
        jmp     report
pass:   lda     #0
report: tax
        beq     green
        lda     #10
        .byte   $2C             ; skip the next two bytes
green:  lda     #5
        sta     $D020
        stx     $D7FF
        jmp     *
