; Sprites and interrupts at full tilt, for the tests that save a state at any cycle and run it on: eight
; sprites (four multicoloured, expanded in X and Y in turn, overlapping each other and the text) move every
; frame, one of them through the X positions around the sprite fetches; raster interrupts at three lines
; switch multicolour, expansion and priority while sprites are being drawn and show the collision registers
; in the border and on the screen; CIA 2's timer A fires an NMI every 131 cycles (which also recolours
; sprite 0 and shows SID voice 3's noise output and envelope on the screen); the main loop writes the
; background colour as fast as it can. The text screen is on, so every
; eighth line is a bad line. The KERNAL is banked out: the vectors at $FFFA and $FFFE are the program's own.
        .setcpu "6502"
        .segment "LOADADDR"
        .word   $0801
        .segment "CODE"
; 10 SYS2061
        .word   basicEnd, 10
        .byte   $9E, "2061", 0
basicEnd:
        .word   0

frame   = $FB                   ; frames so far
nmis    = $FC                   ; NMIs so far
phase   = $FD                   ; which raster interrupt comes next (0, 1, 2)

start:  sei
        lda     #$35            ; RAM under the KERNAL and BASIC, I/O on
        sta     $01
        lda     #$7F            ; CIA 1 quiet: the raster and the NMI storm are the interrupts
        sta     $DC0D
        lda     $DC0D
        lda     #<irq
        sta     $FFFE
        lda     #>irq
        sta     $FFFF
        lda     #<nmi
        sta     $FFFA
        lda     #>nmi
        sta     $FFFB
        lda     #0
        sta     frame
        sta     nmis
        sta     phase
        ; sprite blocks 13, 14, 15 ($0340, $0380, $03C0): stripes, a checker of bit pairs, a frame
        ldx     #62
blocks: txa
        and     #3
        tay
        lda     stripes,y
        sta     $0340,x
        txa
        lsr
        lsr
        and     #1
        tay
        lda     pairs,y
        sta     $0380,x
        lda     #$81
        sta     $03C0,x
        dex
        bpl     blocks
        lda     #$FF
        sta     $03C0
        sta     $03C1
        sta     $03C2
        sta     $03BC
        sta     $03BD
        sta     $03BE
        ; the screen: every character code, colours 1-15 in turn
        ldx     #0
screen: txa
        sta     $0400,x
        sta     $0500,x
        sta     $0600,x
        sta     $0700,x
        and     #15
        ora     #1
        sta     $D800,x
        sta     $D900,x
        sta     $DA00,x
        sta     $DB00,x
        inx
        bne     screen
        ; eight sprites: pointers, colours, places
        ldx     #7
sprites: txa
        and     #1
        clc
        adc     #13
        sta     $07F8,x
        txa
        adc     #2
        sta     $D027,x
        dex
        bpl     sprites
        lda     #15
        sta     $07FF
        ldx     #15
places: lda     startPlaces,x
        sta     $D000,x
        dex
        bpl     places
        lda     #$80            ; sprite 7 beyond X 255
        sta     $D010
        lda     #$F0            ; sprites 4-7 multicoloured
        sta     $D01C
        lda     #$33
        sta     $D017
        lda     #$5A
        sta     $D01D
        lda     #$0C            ; sprites 2 and 3 behind the text
        sta     $D01B
        lda     #10
        sta     $D025
        lda     #13
        sta     $D026
        lda     #$FF
        sta     $D015
        ; SID voice 3: noise, its envelope attacking and decaying; the NMI shows OSC3 and ENV3
        lda     #$35
        sta     $D40F
        lda     #$21
        sta     $D413
        lda     #$A4
        sta     $D414
        lda     #$81
        sta     $D412
        lda     #15
        sta     $D418
        ; CIA 2 timer A: an NMI every 131 cycles
        lda     #130
        sta     $DD04
        lda     #0
        sta     $DD05
        lda     #$81
        sta     $DD0D
        lda     #$11
        sta     $DD0E
        ; the raster interrupt at the first line of the list
        lda     #$1B
        sta     $D011
        lda     lines
        sta     $D012
        lda     #1
        sta     $D01A
        lda     $DD0D
        cli
main:   inc     $D021
        ldx     $D021
        stx     $D021
        jmp     main

irq:    pha
        txa
        pha
        tya
        pha
        lda     #1
        sta     $D019
        ldx     phase
        beq     top
        dex
        beq     middle
; bottom: the collisions onto the screen, then every sprite moves
        lda     $D01E
        sta     $0400
        sta     $D020
        lda     $D01F
        sta     $0401
        inc     frame
        lda     frame           ; voice 3's gate: on for 32 frames, off for 32
        and     #$20
        lsr
        lsr
        lsr
        lsr
        lsr
        ora     #$80
        sta     $D412
        ldx     #7
move:   txa
        asl
        tay
        lda     $D000,y
        clc
        adc     stepX,x
        sta     $D000,y
        lda     $D001,y
        clc
        adc     stepY,x
        sta     $D001,y
        dex
        bpl     move
        lda     frame           ; sprite 6 beyond X 255 in every other 64 frames
        and     #$40
        ora     #$80
        sta     $D010
        lda     #0
        beq     next
; top: expansion and priority of this frame
top:    lda     frame
        sta     $D017
        eor     #$A5
        sta     $D01D
        and     #$0F
        sta     $D01B
        lda     #1
        bne     next
; middle: multicolour switched while the sprites are drawn, and sprite 5's expansion with it
middle: lda     $D01C
        eor     #$3C
        sta     $D01C
        lda     $D017
        eor     #$20
        sta     $D017
        lda     $D01F
        sta     $0402
        lda     #2
next:   sta     phase
        tax
        lda     lines,x
        sta     $D012
        pla
        tay
        pla
        tax
        pla
        rti

nmi:    pha
        lda     $DD0D
        inc     nmis
        lda     nmis
        sta     $D027
        sta     $0403
        lda     $D41B
        sta     $0404
        lda     $D41C
        sta     $0405
        pla
        rti

lines:  .byte   30, 110, 250
stripes: .byte  $FF, $00, $AA, $55
pairs:  .byte   $1B, $E4
startPlaces:
        .byte   60, 70, 72, 78, 84, 86, 96, 100, 108, 112, 120, 118, 250, 124, $60, 130
stepX:  .byte   1, 255, 2, 3, 254, 1, 5, 3
stepY:  .byte   1, 2, 255, 1, 3, 254, 1, 2
