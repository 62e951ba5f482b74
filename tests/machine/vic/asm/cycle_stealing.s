; Processor cycles left on a raster line of the 6569 (PAL) while the VIC-II steals the bus, measured
; with CIA 1 timer A. The result goes to the debug cartridge at $D7FF: 0 when every measurement matches,
; else the number (1-5) of the first scenario that does not. The measured window lengths stay at
; `results` ($0880 + offset, see the listing) for the test to report.
;
; Method. Timer A runs from $FFFF and counts every cycle, whether the processor runs or not. The window
; is the time between the read cycle of LDX $DC04 and the read cycle of LDY $DC04 with 30 NOPs in
; between: 30 x 2 + 4 = 64 cycles of processor work. NOP and LDX/LDY only read, so the processor halts
; in every cycle in which BA (RDY) is low, and the window lasts 64 + (cycles with BA low inside it).
; Each window starts between cycles 13 and 27 of its first line (a 7-cycle polling loop on $D012, which
; changes in cycle 1, plus fixed instructions) and so covers exactly one stealing period.
;
; Derivation from the 6569's BA table (63 cycles per line):
;   - normal line: BA stays high.                                   stolen 0,  left 63, window 64
;   - bad line: BA low in cycles 12-54 (AEC low from 15).            stolen 43, left 20, window 107
;   - sprite 0: BA low from its DMA check (55) to its s-access (59):
;     55, 56, 57, 58, 59.                                            stolen 5,  left 58, window 69
;   - sprites 0 and 1: sprite 1 adds 57-61 (p1 = 60, s1 = 61): 55-61. stolen 7,  left 56, window 71
;   - all eight: each sprite n pulls BA low from three cycles before its p-access to its s-access;
;     the union is 55-63 of the line and 1-10 of the next (p7 = 9, s7 = 10).
;                                                                    stolen 19, left 44, window 83
; Scenario lines: bad lines fall on lines with (line & 7) = YSCROLL = 3 (99 is one; the bad-line window
; starts on 98 and ends on 99 after cycle 54); sprites have Y = 100, so their DMA runs on lines 100-120
; and the window from line 110 to 111 sees one whole period. Sprite scenarios blank the screen (DEN = 0
; from before line 48) so that no bad line interferes; the normal line (104) is not a bad line.

        .include "prg.inc"

start:  sei
        cia_irqs_off
        lda     #0
        sta     $D01A           ; no VIC-II interrupts
        sta     $D015
        lda     #$FF
        sta     $D019
        ; sprite pointers ($07F8-$07FF) and positions: all eight at X = 100, Y = 100
        ldx     #7
sprites:
        lda     #$0D
        sta     $07F8,x
        dex
        bpl     sprites
        ldx     #14
position:
        lda     #100
        sta     $D000,x
        sta     $D001,x
        dex
        dex
        bpl     position
        lda     #0
        sta     $D010

        ldx     #0
scenario:
        stx     index
        lda     d011Table,x
        sta     $D011
        lda     d015Table,x
        sta     $D015
        ; let a whole frame pass with this setting before measuring (line 250, then the line wanted)
        lda     #250
wait250:
        cmp     $D012
        bne     wait250
        lda     lineTable,x
        sta     target
        sec
        sbc     #1
        sta     before
        ; timer A: $FFFF, force load, continuous, start
        lda     #$FF
        sta     $DC04
        sta     $DC05
        lda     #$11
        sta     $DC0E
        lda     before
waitBefore:
        cmp     $D012
        bne     waitBefore
        lda     target
waitTarget:
        cmp     $D012
        bne     waitTarget
        nop
        nop
        ldx     $DC04
        .repeat 30
        nop
        .endrep
        ldy     $DC04
        stx     first
        sty     second
        lda     first
        sec
        sbc     second
        ldx     index
        sta     results,x
        cmp     expectTable,x
        beq     matched
        jmp     fail
matched:
        inx
        cpx     #5
        beq     allPassed
        jmp     scenario
allPassed:

        lda     #$1B
        sta     $D011
        lda     #0
        sta     $D015
        lda     #0
        sta     $D7FF
done:   jmp     done

fail:   lda     #$1B
        sta     $D011
        lda     #0
        sta     $D015
        ldx     index
        inx
        stx     $D7FF
        jmp     done

; normal line, bad line, 1, 2 and 8 sprites
d011Table:   .byte $1B, $1B, $0B, $0B, $0B
d015Table:   .byte $00, $00, $01, $03, $FF
lineTable:   .byte 104, 98, 110, 110, 110
expectTable: .byte 64, 107, 69, 71, 83

index:   .byte 0
target:  .byte 0
before:  .byte 0
first:   .byte 0
second:  .byte 0
        .res    4
; the five window lengths, found by the test through the marker before them
marker:  .byte "CYCLES"
results: .res 5, 0
