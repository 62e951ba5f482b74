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
; Trial k (0-39) writes in cycle 30 - k of line $33 (k >= 30: the end of line $32), so exactly trials 18
; and 19 take the IRQ right after SEI. A processor that lets the held SEI poll with the old I takes trial
; 20 as well.
;
; The exact start of each trial: bad_line_sweep.inc.
;
; Result at $D7FF: 0 pass; 1 a trial differs from the table ($02 = the first such trial, $0340 + k = 1
; where trial k took the IRQ right after SEI); 2 an IRQ returned elsewhere ($06 = the return address's low
; byte).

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
        cli                     ; nothing pending: the timer is stopped and its flag read away
        bad_line_sweep          ; cycle 25 - k of line $33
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
swept:  sweep_report results, expected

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
        report_code

; Trial k: 1 when the IRQ is taken right after SEI (W = cycle 30 - k of line $33).
expected:
        .byte   0, 0, 0, 0, 0, 0, 0, 0, 0, 0    ; W = 30 .. 21
        .byte   0, 0, 0, 0, 0, 0, 0, 0, 1, 1    ; W = 20 .. 11
        .byte   0, 0, 0, 0, 0, 0, 0, 0, 0, 0    ; W = 10 .. 1
        .byte   0, 0, 0, 0, 0, 0, 0, 0, 0, 0    ; W = 63 .. 54 of line $32
