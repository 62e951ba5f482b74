; The TOD's power line follows the machine's mains: 50 pulses per second of the PAL clock (985,248
; cycles) on PAL, 60 per second of the NTSC clock (1,022,727 cycles) on NTSC. The program finds the video
; standard from the raster lines, sets CIA1's 50/60 Hz bit for it, and measures one TOD second (ten tenths,
; from one tick to the tick ten tenths later) in thousands of cycles with CIA2's timers (timer A every
; 1000 cycles, timer B counting its underflows). PAL: 985; NTSC: 1023 (a power line of 50 Hz of the PAL
; clock would make the NTSC second 1182).
;
; Result at $D7FF: 0 pass, 1 fail; $02 = 1 for NTSC, $03/$04 = the thousands counted (low, high).

        .include "prg.inc"

start:  sei
        cia_irqs_off
        lda     #$0B            ; screen off: no bad lines
        sta     $D011

; The standard: PAL runs on past line $130, NTSC wraps to 0 after line $106.
        ldx     #0
low:    bit     $D011
        bmi     low             ; wait for a line below 256
high:   bit     $D011
        bpl     high            ; the first line from 256 on
past:   bit     $D011
        bpl     found           ; wrapped: NTSC
        lda     $D012
        cmp     #$30
        bcc     past
        inx                     ; PAL
found:  txa
        eor     #1
        sta     $02             ; 1 = NTSC
        txa
        beq     hz60
        lda     #$80            ; PAL: 50 Hz
hz60:   sta     $DC0E           ; CIA1 CRA: only the TOD frequency bit, timer A stopped
        lda     #$00
        sta     $DC0F           ; writes go to the clock

; CIA2: timer A 1000 cycles a period, timer B counting its underflows from $FFFF.
        lda     #$00
        sta     $DD0E
        sta     $DD0F
        lda     #<999
        sta     $DD04
        lda     #>999
        sta     $DD05
        lda     #$FF
        sta     $DD06
        sta     $DD07
        lda     #$10
        sta     $DD0F           ; load timer B

; Clock 0:00:00.0 running; start the timers at the tick to .1 and stop them at the tick to 1.1.
        lda     #$00
        sta     $DC0B
        sta     $DC0A
        sta     $DC09
        sta     $DC08
sync:   lda     $DC08
        beq     sync
        lda     #$41            ; timer B counts timer A's underflows
        sta     $DD0F
        lda     #$11            ; timer A from its latch, continuous
        sta     $DD0E
second: lda     $DC09
        beq     second
tenth:  lda     $DC08
        beq     tenth
        lda     #$00
        sta     $DD0E           ; stop timer A: timer B stops counting
        lda     #$FF
        sec
        sbc     $DD06
        sta     $03
        lda     #$FF
        sbc     $DD07
        sta     $04

; Within 3 of the expected count: 985 ($03D9) on PAL, 1023 ($03FF) on NTSC.
        ldx     $02
        lda     $03
        sec
        sbc     expectLow,x
        tay
        lda     $04
        sbc     #$03            ; the high byte of both expected counts
        beq     above
        cmp     #$FF
        bne     fail
        cpy     #$FD
        bcs     pass            ; 1..3 below
        bcc     fail
above:  cpy     #4
        bcc     pass            ; 0..3 above
fail:   lda     #10
        sta     $D020
        lda     #1
        sta     $D7FF
        jmp     *
pass:   lda     #5
        sta     $D020
        lda     #0
        sta     $D7FF
        jmp     *

expectLow: .byte $D9, $FF
