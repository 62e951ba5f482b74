; SEI held by RDY in its last cycle (PAL 6569, the bad line at raster line $33, YSCROLL 3): while the VIC-II
; holds SEI's dummy read, I is already set, so an IRQ that first appears during the hold is not taken after
; SEI; an IRQ already asserted while SEI's opcode fetch runs still is.
;
; Each trial starts CIA1 timer A (one-shot, latch 4, interrupt enabled) by a STA $DC0E right before the
; SEI under test, so the IRQ appears a fixed handful of cycles (at least 3) after that write, and sweeps
; the write cycle W across the bad line's start. Cycles numbered 1-63 in the line; $D012 shows the new
; line from cycle 1; BA falls in cycle 12, so reads stop from cycle 12 (writes go on until cycle 14) and go
; on in cycle 55.
;   W <= 9:  SEI runs unheld and ends before the IRQ appears: I set, not taken.
;   W = 10:  SEI's dummy read (cycle 12) is held until 55; the IRQ appears during the hold: not taken.
;   W = 11:  SEI's opcode fetch (cycle 12) is held; the fetch runs in 55 with the IRQ long asserted: taken.
;   W = 12:  the write goes out in cycle 12, SEI's opcode fetch (13) is held: taken.
;   W >= 13: the STA's last operand read is held, the write comes in 56 and SEI unheld after it: not taken.
; Trial k (0-39) writes in cycle 30 - k of line $33 (k > 30: the end of line $32), so exactly trials 18
; and 19 take the IRQ right after SEI. A processor that lets the held SEI poll with the old I takes trial
; 20 as well.
;
; The exact start: coarse wait for line $10 (a read every 7 cycles sees the new line 0-6 cycles late),
; then ten reads of $D012 63 cycles apart, each taking one cycle more while it still saw the old line;
; after the tenth, the code goes on in cycle 13 of line $1A whatever the coarse wait's lateness was.
;
; Result at $D7FF: 0 pass; 1 a trial differs from the table ($02 = the first such trial, $0340 + k = 1
; where trial k took the IRQ right after SEI); 2 an IRQ returned elsewhere ($06 = the return address's low
; byte).

        .include "prg.inc"

; A branch that must not cross a page (that would add a cycle to the counted paths).
.macro  same_page target
        .assert >(target) = >(*), error, "branch crosses a page"
.endmacro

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
        lda     #4              ; CIA1 timer A latch 4, stopped
        sta     $DC04
        lda     #0
        sta     $DC05
        sta     $DC0E
        lda     #$81            ; timer A interrupts on
        sta     $DC0D
        lda     #0
        sta     $03             ; trial number k

trial:  lda     #0
        ldx     $03
        sta     results,x
        txa
        clc
        adc     #<slide
        sta     $04
        lda     #>slide
        adc     #0
        sta     $05
        lda     #10
        sta     $07             ; refinement steps
        cli                     ; nothing pending: the timer is stopped and its flag read away
; Coarse: line $0F of the upper half, then the first read that sees line $10.
        ldx     #$0F
pre:    bit     $D011
        bmi     pre
        cpx     $D012
        bne     pre
        ldx     #$10
coarse: cpx     $D012           ; the read in the instruction's 4th cycle
        bne     coarse
        same_page coarse
; Read to read 63 cycles, 64 when the read still saw the old line (X).
step:   ldy     #8              ; 2
dly:    dey                     ; 8 x 5 - 1
        bne     dly
        same_page dly
        nop                     ; 6
        nop
        nop
        cpx     $D012           ; 4
        beq     late            ; 3 when it saw the old line, else 2
late:   inx                     ; 2
        same_page late
        dec     $07             ; 5
        bne     step            ; 3
        same_page step
; Cycle 13 of line $1A: 1539 cycles on to the JMP.
        ldx     #6              ; 6 x (5 x 50 + 6) + 1 = 1537
outer:  ldy     #50
inner:  dey
        bne     inner
        same_page inner
        dex
        bne     outer
        same_page outer
        nop                     ; 2
        jmp     ($0004)         ; 5
; Entered at offset k (0..39): 43 - k cycles to the LDA, whether k is even or odd.
slide:  .res    40, $C9
        .byte   $C5, $EA
        lda     #$19            ; start, one-shot, load
        sta     $DC0E           ; W: the write in its 4th cycle
        sei
seiEnd: ldy     #20             ; the IRQ has long appeared when the flag is read away
wait:   dey
        bne     wait
        lda     $DC0D
        inc     $03
        lda     $03
        cmp     #40
        beq     swept
        jmp     trial
; Compare with the table.
swept:  ldx     #0
check:  lda     results,x
        cmp     expected,x
        bne     differs
        inx
        cpx     #40
        bne     check
        lda     #0
        jmp     report
differs:
        stx     $02
        lda     #1
        jmp     report

irq:    pla                     ; P
        pla                     ; the return address's low byte
        sta     $06
        pla
        cmp     #>seiEnd
        bne     elsewhere
        lda     $06
        cmp     #<seiEnd
        bne     elsewhere
        lda     $DC0D
        ldx     $03
        lda     #1
        sta     results,x
        jmp     seiEnd
elsewhere:
        lda     #2
report: tax
        beq     green
        lda     #10
        .byte   $2C             ; skip the next two bytes
green:  lda     #5
        sta     $D020
        stx     $D7FF
        jmp     *

; Trial k: 1 when the IRQ is taken right after SEI (W = cycle 30 - k of line $33).
expected:
        .byte   0, 0, 0, 0, 0, 0, 0, 0, 0, 0    ; W = 30 .. 21
        .byte   0, 0, 0, 0, 0, 0, 0, 0, 1, 1    ; W = 20 .. 11
        .byte   0, 0, 0, 0, 0, 0, 0, 0, 0, 0    ; W = 10 .. 1
        .byte   0, 0, 0, 0, 0, 0, 0, 0, 0, 0    ; W = 63 .. 54 of line $32
