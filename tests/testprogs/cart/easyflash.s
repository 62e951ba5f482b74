; Type 32, EasyFlash: starts in Ultimax mode from ROMH bank 0 and runs from RAM at $0800, where the
; writes to $8000-$9FFF and $E000-$FFFF reach the two Am29F040 chips. On both chips autoselect gives $01
; and $A4 and $F0 returns to reading; programming $0F over $F0 leaves $00; a sector erase (chip 0, banks
; 8-15) toggles bit 6 of every status read for 1,000,000 cycles (CIA 1's timers count them in periods of
; 1000) and then leaves $FF in the eight banks of the sector and nothing else; a byte programmed into a
; bank the file lacks (chip 1, bank 20) reads back with $FF around it; $DF00-$DFFF is RAM; $DE02 selects
; 16K mode, where ROMH shows at $A000.
;
; Result at $D7FF: 0 pass, else the failing check's number.

        .include "cart.inc"

        crt_header 32, 1, 0, "MORVEX EASYFLASH"

        chip    0, $8000, $2000
        .res    $1000, $A0
        .byte   $F0                     ; $9000
        .res    $0FFF, $A0
        fill_chip 7, $8000, $2000, $A7
        .repeat 8, n
        fill_chip 8 + n, $8000, $2000, $A8 + n
        .endrepeat
        fill_chip 16, $8000, $2000, $B0

        chip    0, $A000, $2000
        .org    $E000
start:  sei
        cld
        ldx     #$FF
        txs
        copy_ram_code

        ram_code $0800
        lda     #$7F
        sta     $DC0D
        lda     $DC0D
; Autoselect on chip 0 ($8000) and chip 1 ($E000).
        ldx     #$80
        jsr     unlock
        lda     #$90
        sta     $8555
        check   $8000, $01, 1
        check   $8001, $A4, 2
        check   $8002, $00, 3
        lda     #$F0
        sta     $8000
        check   $9FFF, $A0, 4
        ldx     #$E0
        jsr     unlock
        lda     #$90
        sta     $E555
        check   $E000, $01, 5
        check   $E001, $A4, 6
        lda     #$F0
        sta     $E000
        check   $FFF0, $C0, 7
; Program $0F over $F0.
        ldx     #$80
        jsr     unlock
        lda     #$A0
        sta     $8555
        lda     #$0F
        sta     $9000
        check   $9000, $00, 8
        check   $9001, $A0, 9
; Sector erase of banks 8-15 on chip 0, timed by CIA 1: timer A counts periods of 1000 cycles, timer B
; the periods.
        lda     #8
        sta     $DE00
        check   $8000, $A8, 10
        lda     #<999
        sta     $DC04
        lda     #>999
        sta     $DC05
        lda     #$FF
        sta     $DC06
        sta     $DC07
        lda     #$51                    ; timer B: load, start, count timer A's underflows
        sta     $DC0F
        ldx     #$80
        jsr     unlock
        lda     #$80
        sta     $8555
        jsr     unlock
        lda     #$11                    ; timer A: load, start, continuous
        sta     $DC0E
        lda     #$30
        sta     $8000                   ; the erase starts
        lda     $8000
        eor     $8000
        check_a $40, 11                 ; busy: bit 6 toggles between two reads
poll:   lda     $8000
        eor     $8000
        bne     poll
        lda     #0
        sta     $DC0E                   ; timer A stopped
        check   $DC07, $FC, 12          ; $FFFF - $FC17 = 1000 periods
        lda     $DC06
        cmp     #$16
        bcs     :+
        lda     #13
        jmp     fail
:       cmp     #$19
        bcc     :+
        lda     #14
        jmp     fail
:
        ldx     #8                      ; banks 8-15 erased
erased: stx     $DE00
        check   $8000, $FF, 15
        check   $9FFF, $FF, 16
        inx
        cpx     #16
        bne     erased
        lda     #7
        sta     $DE00
        check   $9FFF, $A7, 17
        lda     #16
        sta     $DE00
        check   $9FFF, $B0, 18
; Program into chip 1's bank 20, which the file lacks.
        lda     #20
        sta     $DE00
        check   $E123, $FF, 19
        ldx     #$E0
        jsr     unlock
        lda     #$A0
        sta     $E555
        lda     #$42
        sta     $E123
        check   $E123, $42, 20
        check   $E124, $FF, 21
        check   $E122, $FF, 22
; I/O2 is RAM.
        lda     #$77
        sta     $DF42
        check   $DF42, $77, 23
; 16K mode: ROMH at $A000.
        lda     #$07
        sta     $DE02
        check   $A123, $42, 24
        lda     #$05                    ; Ultimax again
        sta     $DE02
        lda     #0
fail:   sta     DEBUG_CART
        jmp     fail

; The two unlock cycles on the chip whose window starts at page X: $AA to $555, $55 to $2AA.
unlock: txa
        clc
        adc     #5
        sta     $11
        lda     #$55
        sta     $10
        ldy     #0
        lda     #$AA
        sta     ($10), y                ; $x555
        txa
        clc
        adc     #2
        sta     $11
        lda     #$AA
        sta     $10
        lda     #$55
        sta     ($10), y                ; $x2AA
        rts
        ram_code_end

irq:    rti
        .res    $FFF0 - *, $FF
        .byte   $C0                     ; ROMH bank 0's signature
        .res    $FFFA - *, $FF
        .word   irq, start, irq
