; Type 0 as Ultimax (GAME asserted, EXROM high): the processor starts from the cartridge's own $FFFC vector
; with no KERNAL code run before it (the stack pointer still as the reset left it, not $FF; CIA 1's timer A never
; started); RAM answers only at $0000-$0FFF, $1000-$7FFF is open bus (a write there neither stays nor
; reaches the RAM below $1000); ROML shows at $8000; and the VIC-II fetches the character glyphs of $3000
; in its bank from ROMH ($F000-$F7FF): sprite 0 collides with the one glyph of set pixels on the screen and
; not with the blank ones.
;
; Result at $D7FF: 0 pass, else the failing check's number.

        .include "cart.inc"

        crt_header 0, 1, 0, "MORVEX ULTIMAX"

        fill_chip 0, $8000, $2000, $A0

        chip    0, $E000, $2000
start:  tsx                             ; the reset leaves S below $FF; the KERNAL sets $FF
        stx     $02
        sei
        cld
        ldx     #$FF
        txs
        copy_ram_code

        ram_code $0800
        lda     $02
        cmp     #$FF
        bne     :+
        lda     #1
        jmp     fail
:
        check   $DC04, $FF, 2           ; timer A never loaded nor started
        check   $DC05, $FF, 3
        lda     #$5A                    ; RAM below $1000
        sta     $0FFF
        check   $0FFF, $5A, 4
        lda     #$33
        sta     $0234
        ldx     #0
open:   lda     probes, x               ; $1000-$7FFF: written twice, never read back
        sta     $10
        lda     probes + 1, x
        sta     $11
        ldy     #0
        lda     #$55
        sta     ($10), y
        lda     ($10), y
        cmp     #$55
        bne     :+
        lda     #5
        jmp     fail
:       lda     #$AA
        sta     ($10), y
        lda     ($10), y
        cmp     #$AA
        bne     :+
        lda     #6
        jmp     fail
:       inx
        inx
        cpx     #6
        bne     open
        check   $0234, $33, 7           ; $1234 is no mirror of $0234
        check   $9FFF, $A0, 8           ; ROML
        check   $FFF0, $B0, 9           ; ROMH

; The glyph test: screen at $0400 (RAM), characters at $3000 (ROMH $F000 in Ultimax mode).
        ldx     #0
        txa
clear:  sta     $0400, x
        sta     $0500, x
        sta     $0600, x
        sta     $06E8, x
        inx
        bne     clear
        lda     #1                      ; the glyph with all pixels set, row 10, column 10
        sta     $0400 + 10 * 40 + 10
        lda     #1
        sta     $D800 + 10 * 40 + 10
        lda     #0                      ; sprite 0 data: all set, at $0340 (pointer 13)
        ldx     #62
        lda     #$FF
sprite: sta     $0340, x
        dex
        bpl     sprite
        lda     #13
        sta     $07F8
        lda     #$1C                    ; screen $0400, characters $3000
        sta     $D018
        lda     #$08
        sta     $D016
        lda     #$1B
        sta     $D011
        lda     #0
        sta     $D010
        sta     $D017
        sta     $D01B
        sta     $D01C
        sta     $D01D
        lda     #1
        sta     $D015
        lda     #24 + 20 * 8            ; over a blank character (row 10, column 20)
        sta     $D000
        lda     #50 + 10 * 8
        sta     $D001
        jsr     frames
        lda     $D01F                   ; read and cleared
        jsr     frames
        lda     $D01F
        check_a $00, 10                 ; blank glyphs: no collision
        lda     #24 + 10 * 8            ; over the glyph of set pixels
        sta     $D000
        jsr     frames
        lda     $D01F
        check_a $01, 11
        lda     #0
fail:   sta     DEBUG_CART
        jmp     fail

; Waits until two frames have started.
frames: ldx     #2
:       lda     $D012
        cmp     #$F8
        bne     :-
:       lda     $D012
        cmp     #$F8
        beq     :-
        dex
        bne     :--
        rts

probes: .word   $1000, $1234, $7FFF
        ram_code_end

irq:    rti
        .res    $F000 - *, $FF
        .res    8, $00                  ; glyph 0: blank
        .res    8, $FF                  ; glyph 1: all set
        .res    $FFF0 - *, $00          ; the other glyphs blank
        .byte   $B0
        .res    $FFFA - *, $FF
        .word   irq, start, irq
