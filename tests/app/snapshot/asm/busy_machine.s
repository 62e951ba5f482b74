; A machine with every chip busy, for the state and gameplay tests: a raster interrupt at two lines that
; changes the border and moves three sprites, CIA 1's timer A interrupt (the KERNAL's keyboard scan goes on
; through it), CIA 2's timer A as an NMI that counts into the screen, three SID voices with changing
; frequencies, and a main loop that shows the keyboard matrix, both joystick ports, POT X and Y and the
; RESTORE count on the screen. The KERNAL is banked out: the interrupt vectors at $FFFA and $FFFE are its own.
        .setcpu "6502"
        .segment "LOADADDR"
        .word   $0801
        .segment "CODE"
; 10 SYS2061
        .word   basicEnd, 10
        .byte   $9E, "2061", 0
basicEnd:
        .word   0

frame   = $FB                   ; raster interrupts so far
nmis    = $FC                   ; CIA 2 NMIs so far
restores = $FD                  ; NMIs without a CIA 2 cause (RESTORE)

start:  sei
        lda     #$35            ; RAM under the KERNAL and BASIC, I/O on
        sta     $01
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
        sta     restores
        ; three sprites from $0340
        ldx     #63
spr:    lda     #$FF
        sta     $0340,x
        dex
        bpl     spr
        lda     #13
        sta     $07F8
        sta     $07F9
        sta     $07FA
        lda     #7
        sta     $D015
        lda     #2
        sta     $D027
        lda     #5
        sta     $D028
        lda     #7
        sta     $D029
        ; SID: three voices, sawtooth, triangle, pulse, full volume
        lda     #15
        sta     $D418
        ldx     #0
voices: lda     #$09
        sta     $D405,x
        lda     #$F0
        sta     $D406,x
        lda     #$08
        sta     $D403,x
        txa
        clc
        adc     #7
        tax
        cpx     #21
        bne     voices
        lda     #$21
        sta     $D404
        lda     #$11
        sta     $D40B
        lda     #$41
        sta     $D412
        ; CIA 2 timer A: an NMI every 20000 cycles
        lda     #<20000
        sta     $DD04
        lda     #>20000
        sta     $DD05
        lda     #$81
        sta     $DD0D
        lda     #$11
        sta     $DD0E
        ; raster interrupt at line 50, CIA 1's timer interrupt stays on
        lda     #$1B
        sta     $D011
        lda     #50
        sta     $D012
        lda     #1
        sta     $D01A
        cli
main:   ldx     #7              ; the keyboard matrix, row by row (CIA 1 port B with port A selecting)
row:    lda     rowSelect,x
        sta     $DC00
        lda     $DC01
        sta     $0400,x
        dex
        bpl     row
        lda     #$7F
        sta     $DC00
        lda     $DC00           ; joystick port 2
        sta     $0408
        lda     $DC01           ; joystick port 1
        sta     $0409
        lda     $D419           ; POT X and POT Y
        sta     $040A
        lda     $D41A
        sta     $040B
        lda     restores
        sta     $040C
        lda     nmis
        sta     $040D
        jmp     main

irq:    pha
        txa
        pha
        lda     $DC0D           ; CIA 1's timer: acknowledged
        lda     $D019
        sta     $D019
        bpl     done
        inc     frame
        lda     frame
        sta     $D020
        sta     $D000
        eor     #$FF
        sta     $D002
        lsr
        adc     #60
        sta     $D001
        sta     $D003
        sta     $D005
        lda     frame
        sta     $D004
        sta     $D401
        asl
        sta     $D408
        lsr
        lsr
        sta     $D40F
        lda     $D012           ; the other of the two lines
        cmp     #150
        lda     #50
        bcs     set
        lda     #200
set:    sta     $D012
done:   pla
        tax
        pla
        rti

nmi:    pha
        lda     $DD0D
        bpl     restore
        inc     nmis
        lda     nmis
        sta     $0428
        pla
        rti
restore: inc    restores
        pla
        rti

rowSelect:
        .byte   $FE, $FD, $FB, $F7, $EF, $DF, $BF, $7F
