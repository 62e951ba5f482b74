; A sprite whose DMA is off still latches its s-accesses into its fetch register (6569, PAL): bytes 0 and
; 2 from what the processor left on the bus in the second half-cycles, byte 1 from the idle read of $3FFF.
; A sprite switched on in its first DMA line at an X between 356 and its fetch window (W = 370 for sprite 1)
; shows that register before its own fetch has run, and collides with it.
;
; Sprite 1: X = 360, Y = 100, data all 0 (pointer $0D, $0340). Its DMA starts at the check of line 100
; (cycle 55), its display at sprite 0's p-access (cycle 58), and from X = 360 (cycle 59) it draws the fetch
; register, which holds what its s-accesses of line 99 (cycles 60 and 61, DMA off) latched: byte 0 the bus
; in cycle 60, where the processor still holds it (sprite 2's DMA pulled BA low in cycle 59, AEC follows
; three cycles later): $FF, or the raster line $63 when the processor read $D012 then; byte 1 is $3FFF = 0.
; Sprite 2: X = 360, Y = 95, data all $FF: it covers X 360-383 on lines 96-116, so byte 0's pixels collide.
; Sprite 1's own data (0) never collides. $D01E after a frame: $06 (sprites 1 and 2), else the rule is
; broken ($00: the register held sprite 1's last DMA data instead).
;
; Result at $D7FF: 0 pass, 1 fail; $D01E as read stays at $02.

        .include "prg.inc"

start:  sei
        cia_irqs_off
        lda     #0
        sta     $D01A
        sta     $D015
        sta     $D017
        sta     $D01B
        sta     $D01C
        sta     $D01D
        sta     $3FFF
        lda     #$FF
        sta     $D019
        ldx     #63             ; sprite data: $0340 all 0, $0380 all $FF
fill:   lda     #0
        sta     $0340,x
        lda     #$FF
        sta     $0380,x
        dex
        bpl     fill
        lda     #$0D
        sta     $07F9
        lda     #$0E
        sta     $07FA
        lda     #$68            ; X = $168 = 360 for sprites 1 and 2
        sta     $D002
        sta     $D004
        lda     #$06
        sta     $D010
        lda     #100
        sta     $D003
        lda     #95
        sta     $D005
        lda     #$06
        sta     $D015

        jsr     frameEnd        ; two whole frames with the sprites on, then clear the collisions
        jsr     frameEnd
        lda     $D01E
        lda     #200            ; line 100 of the next frame has passed by line 200
wait200:
        cmp     $D012
        bne     wait200
        lda     $D01E
        sta     $02
        ldx     #0
        cmp     #$06
        beq     report
        inx
report: lda     colours,x
        sta     $D020
        stx     $D7FF
done:   jmp     done

; Waits until line 250 begins (the frame's sprites are done).
frameEnd:
        lda     #250
wait250:
        cmp     $D012
        beq     wait250         ; leave line 250 first if it is the current one
wait250b:
        cmp     $D012
        bne     wait250b
        rts

colours: .byte  5, 10
