; The sprite fetch windows of the 6567R8 (NTSC, 65 cycles): a sprite cannot start at X = W + 1 .. W + 12,
; W its fetch window, the X counter in its p-access cycle + 2. The 6567R8 fetches sprite 0 in cycle 59,
; one cycle later than the 6569: W = 362, so X $16D-$16F lie inside. Its X counter holds in cycle 63,
; between the p-accesses of sprites 2 (63) and 3 (65): sprite 3 fetches at X 400, W = 402, as on the 6569.
;
; Six solid sprites, Y = 100: sprites 0, 1, 2 at X = $16D (inside W0 + 1 .. W0 + 12 = 363-374, outside
; sprite 1's 379-390 and sprite 2's 395-406); sprites 3, 4, 5 at X = $195 = 405 (inside sprite 3's
; 403-414, outside sprite 4's 419-430 and sprite 5's 435-446). Only sprites 1, 2, 4 and 5 are drawn and
; collide: $D01E = $36. (A window of W = 370 for sprite 0 would let it collide, $37 or $3F; one of 410 for
; sprite 3 would add bit 3.)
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
        lda     #$FF
        sta     $D019
        ldx     #63             ; sprite data: $0380 all $FF
        lda     #$FF
fill:   sta     $0380,x
        dex
        bpl     fill
        ldx     #7
pointers:
        lda     #$0E
        sta     $07F8,x
        dex
        bpl     pointers
        ldx     #0
position:
        lda     xLow,x
        sta     $D000,x
        lda     #100
        sta     $D001,x
        inx
        inx
        cpx     #12
        bne     position
        lda     #$3F            ; every X above 255
        sta     $D010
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
        cmp     #$36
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

xLow:   .byte   $6D, 0, $6D, 0, $6D, 0, $95, 0, $95, 0, $95, 0
colours: .byte  5, 10
