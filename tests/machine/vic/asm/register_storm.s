; VIC-II register writes at ever-changing cycles, for the pinned frame test: a full text screen, eight
; sprites over it, and a loop that writes pseudo-random values into a set of VIC-II registers with a
; pseudo-random delay between writes, so that the writes land in every cycle of the line and every
; combination of modes, colours, sprite settings and border switches shows up mid-line. The sprite
; collision registers are read back into screen RAM, so that collisions show in the picture too.
;
; The test selects the register set with the byte at $FB (see `tables`); 6 is the raster-synchronised
; border opening (RSEL cleared on line 249, set again after line 251). Interrupts stay off.
        .include "prg.inc"

table   = $F9                   ; the register set's entries
phase   = $FB                   ; register set, written by the test
seed    = $FC                   ; 16-bit Galois LFSR
spot    = $FE                   ; where the next collision byte goes in screen RAM

start:  sei
        cia_irqs_off
        lda     #0
        sta     $D01A
        sta     phase
        sta     spot
        lda     #$E1
        sta     seed
        lda     #$AC
        sta     seed+1
        ; screen: every character code, colours 0-15; sprite data in $0340-$03FF
        ldx     #0
fill:   txa
        sta     $0400,x
        sta     $0500,x
        sta     $0600,x
        sta     $06E8,x
        sta     $D800,x
        sta     $D900,x
        sta     $DA00,x
        sta     $DAE8,x
        jsr     random
        cpx     #$C0
        bcs     :+
        sta     $0340,x
:       inx
        bne     fill
        ; sprites: pointers $0D-$0F, colours, positions overlapping each other, the text and the borders
        ldx     #7
sprites:
        txa
        and     #3
        cmp     #3
        bne     :+
        lda     #0
:       clc
        adc     #$0D
        sta     $07F8,x
        txa
        clc
        adc     #2
        sta     $D027,x
        dex
        bpl     sprites
        ldx     #15
place:  lda     positions,x
        sta     $D000,x
        dex
        bpl     place
        lda     #$60
        sta     $D010
        lda     #$FF
        sta     $D015
        lda     #$5A
        sta     $D01C
        lda     #$33
        sta     $D01D
        lda     #$C3
        sta     $D017
        lda     #$96
        sta     $D01B
        lda     #7
        sta     $D025
        lda     #10
        sta     $D026

loop:   lda     phase
        cmp     #6
        beq     border
        asl
        tax
        lda     tables,x
        sta     table
        lda     tables+1,x
        sta     table+1
        ; entry = random (0-15) x 3: register, AND mask, OR value
        jsr     random
        and     #15
        sta     entry
        asl
        adc     entry
        tay
        lda     (table),y
        tax                     ; register
        iny
        jsr     random
        and     (table),y
        iny
        ora     (table),y
        sta     $D000,x
        ; the collision registers into screen RAM
        ldy     spot
        lda     $D01E
        sta     $0400,y
        lda     $D01F
        sta     $0500,y
        inc     spot
        ; a delay of 0-15 loop passes (5 cycles each) moves the next write to another cycle
        jsr     random
        and     #15
        tay
delay:  dey
        bpl     delay
        jmp     loop

border: lda     #249
:       cmp     $D012
        bne     :-
        lda     #$13            ; RSEL off on line 249: the lower and upper borders stay open
        sta     $D011
        lda     #252
:       cmp     $D012
        bne     :-
        lda     #$1B
        sta     $D011
        inc     $D000
        inc     $D00E
        jmp     loop

; Galois LFSR, taps $B400; returns the low byte in A (X and Y kept).
random: lsr     seed+1
        ror     seed
        bcc     :+
        lda     seed+1
        eor     #$B4
        sta     seed+1
:       lda     seed
        rts

entry:  .byte   0

positions:
        .byte   24, 40, 40, 60, 180, 100, 172, 110, 90, 150, 250, 250, 10, 200, 60, 8

; Per register set: 16 entries of register, AND mask, OR value.
tables: .word   colours, modes, sprites_, borders, everything, colours

colours:
        .byte   $20, $0F, $00,  $21, $0F, $00,  $22, $0F, $00,  $23, $0F, $00
        .byte   $24, $0F, $00,  $25, $0F, $00,  $26, $0F, $00,  $27, $0F, $00
        .byte   $28, $0F, $00,  $29, $0F, $00,  $2A, $0F, $00,  $2B, $0F, $00
        .byte   $2C, $0F, $00,  $2D, $0F, $00,  $2E, $0F, $00,  $20, $FF, $00
modes:
        .byte   $11, $60, $1B,  $16, $17, $08,  $11, $60, $1B,  $16, $10, $08
        .byte   $11, $40, $1B,  $16, $07, $18,  $11, $20, $1B,  $16, $17, $08
        .byte   $21, $0F, $00,  $22, $0F, $00,  $23, $0F, $00,  $24, $0F, $00
        .byte   $20, $0F, $00,  $18, $0E, $10,  $11, $67, $18,  $16, $17, $08
sprites_:
        .byte   $00, $FF, $00,  $02, $FF, $00,  $04, $FF, $00,  $06, $FF, $00
        .byte   $08, $FF, $00,  $0A, $FF, $00,  $0C, $FF, $00,  $0E, $FF, $00
        .byte   $10, $FF, $00,  $17, $FF, $00,  $1B, $FF, $00,  $1C, $FF, $00
        .byte   $1D, $FF, $00,  $15, $FF, $00,  $01, $FF, $00,  $25, $0F, $00
borders:
        .byte   $11, $0F, $10,  $16, $0F, $00,  $11, $08, $13,  $16, $08, $00
        .byte   $11, $0F, $10,  $16, $0F, $00,  $11, $08, $13,  $16, $08, $00
        .byte   $11, $0F, $10,  $16, $0F, $00,  $11, $08, $13,  $16, $08, $00
        .byte   $20, $0F, $00,  $21, $0F, $00,  $1B, $FF, $00,  $10, $FF, $00
everything:
        .byte   $11, $6F, $10,  $16, $1F, $00,  $18, $FE, $00,  $20, $0F, $00
        .byte   $21, $0F, $00,  $22, $0F, $00,  $25, $0F, $00,  $27, $0F, $00
        .byte   $00, $FF, $00,  $09, $FF, $00,  $10, $FF, $00,  $17, $FF, $00
        .byte   $1B, $FF, $00,  $1C, $FF, $00,  $1D, $FF, $00,  $15, $FF, $00
