; The TOD's digits are counters of their own (CIA1, PAL, 50 Hz). Each case writes a time with tenths 9
; (hours first: that halts the clock; tenths last: that starts it), waits for the tick to tenths 0 and
; reads the time back (hours first: the read latch, tenths last: its release).
; Seconds and minutes: exactly $59 becomes $00 and carries on; a low digit 9 becomes 0 and adds one to
; the 3-bit high digit without a carry ($79 -> $00, $69 -> $70); any other low digit counts 0-15 and
; wraps in place ($0F -> $00, $5F -> $50, $7F -> $70). Hours: $11 -> $12 with PM inverted, $12 -> $01
; keeping PM, exactly $09 -> $10; otherwise only the low digit counts and bit 4 stays ($0F -> $00,
; $19 -> $1A, $1F -> $10).
;
; Result at $D7FF: 0 pass, else the number of the first failing case (1-based); the time read for it
; (hours, minutes, seconds, tenths) is left at $02-$05.

        .include "prg.inc"

start:  sei
        cia_irqs_off
        lda     #$80            ; CIA1: TOD at 50 Hz, timer A stopped
        sta     $DC0E
        lda     #$00            ; CRB bit 7 clear: writes go to the clock, not the alarm
        sta     $DC0F
        ldx     #0              ; X: offset of the case in the table
        ldy     #1              ; Y: the case's number
next:   lda     cases,x
        sta     $DC0B           ; hours (halts the clock)
        lda     cases+1,x
        sta     $DC0A           ; minutes
        lda     cases+2,x
        sta     $DC09           ; seconds
        lda     #$09
        sta     $DC08           ; tenths 9 (starts the clock)
tick:   lda     $DC08
        cmp     #$09
        beq     tick
        lda     $DC0B           ; latches the time
        sta     $02
        lda     $DC0A
        sta     $03
        lda     $DC09
        sta     $04
        lda     $DC08           ; releases the latch
        sta     $05
        lda     $02
        cmp     cases+3,x
        bne     fail
        lda     $03
        cmp     cases+4,x
        bne     fail
        lda     $04
        cmp     cases+5,x
        bne     fail
        lda     $05
        bne     fail
        txa
        clc
        adc     #6
        tax
        iny
        cpx     #caseBytes
        bne     next
        lda     #5
        sta     $D020
        lda     #0
        sta     $D7FF
        jmp     *
fail:   lda     #10
        sta     $D020
        sty     $D7FF
        jmp     *

; hours, minutes, seconds written; hours, minutes, seconds after the tick
cases:  .byte   $01, $00, $79,  $01, $00, $00
        .byte   $01, $00, $69,  $01, $00, $70
        .byte   $01, $00, $0F,  $01, $00, $00
        .byte   $01, $00, $5F,  $01, $00, $50
        .byte   $01, $00, $7F,  $01, $00, $70
        .byte   $01, $00, $09,  $01, $00, $10
        .byte   $01, $79, $59,  $01, $00, $00
        .byte   $01, $69, $59,  $01, $70, $00
        .byte   $01, $5F, $59,  $01, $50, $00
        .byte   $01, $59, $59,  $02, $00, $00
        .byte   $0F, $59, $59,  $00, $00, $00
        .byte   $8F, $59, $59,  $80, $00, $00
        .byte   $19, $59, $59,  $1A, $00, $00
        .byte   $1F, $59, $59,  $10, $00, $00
        .byte   $09, $59, $59,  $10, $00, $00
        .byte   $11, $59, $59,  $92, $00, $00
        .byte   $91, $59, $59,  $12, $00, $00
        .byte   $92, $59, $59,  $01, $00, $00   ; written $92 is stored as $12 (AM): 12 AM -> 1 AM
caseBytes = * - cases
