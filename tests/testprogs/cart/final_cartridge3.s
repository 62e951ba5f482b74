; Type 3, Final Cartridge III (16K at the start): I/O1 reads ROML $1E00-$1EFF and I/O2 ROML $1F00-$1FFF of
; the current bank; $DFFF takes the bank (bits 0-1), EXROM (bit 4), GAME (bit 5) and NMI (bit 6); with bit
; 7 set the cartridge hides its register: a later $DFFF write is ignored. Then it reports 0 and waits for
; the freeze button (pressed by a host-side test): the NMI handler runs from ROMH bank 0 in Ultimax mode,
; counts its entries at $02, releases NMI and after two frames, still in Ultimax mode and entered once,
; leaves $A5 at $04 and writes its result (0, or its check's number) to $D7FF again.
;
; Result at $D7FF: 0 pass, else the failing check's number.

        .include "cart.inc"

        crt_header 3, 1, 1, "MORVEX FINAL CARTRIDGE III"

        cbm80_boot $4000
        lda     #0
        sta     $02                     ; NMI entries
        sta     $04
        check   $9FFF, $A0, 1
        check   $BFF0, $B0, 2
        check   $DE10, $10 ^ $5A, 3     ; ROML $1E10
        check   $DF10, $10 ^ $A5, 4     ; ROML $1F10
        lda     #$5C
        sta     $9FFF                   ; into the RAM underneath
        lda     #$41                    ; bank 1, NMI released, 16K
        sta     $DF00                   ; not the register
        check   $9FFF, $A0, 5
        lda     #$41
        sta     $DFFF
        check   $9FFF, $A1, 6
        check   $BFF0, $B1, 7
        check   $DE10, $A1, 8           ; I/O1 follows the bank
        lda     #$70                    ; off (GAME and EXROM high)
        sta     $DFFF
        check   $9FFF, $5C, 9
        lda     #$C2                    ; bank 2, 16K, hidden
        sta     $DFFF
        check   $9FFF, $A2, 10
        lda     #$40                    ; ignored
        sta     $DFFF
        check   $9FFF, $A2, 11
        check   $BFF0, $B2, 12
        lda     #0
        sta     DEBUG_CART
        lda     #$5A                    ; waiting for the button
        sta     $03
wait:   jmp     wait
fail:   sta     DEBUG_CART
        jmp     fail
        ram_code_end

        .res    $9E00 - *, $FF
        .repeat 256, i
        .byte   i ^ $5A                 ; $9E00-$9EFF
        .endrepeat
        .repeat 255, i
        .byte   i ^ $A5                 ; $9F00-$9FFE
        .endrepeat
        .byte   $A0                     ; $9FFF
; ROMH of bank 0 ($A000 in 16K mode, $E000 in Ultimax mode): the freeze's NMI handler.
        .org    $E000
nmi:    inc     $02
        lda     #$50                    ; NMI released, still Ultimax, bank 0
        sta     $DFFF
        ldx     #2                      ; two frames
frame:  lda     $D012
        bne     frame
:       lda     $D012
        beq     :-
        dex
        bne     frame
        lda     $02
        cmp     #1
        beq     :+
        lda     #20                     ; entered more than once
        bne     report
:       lda     $9FFF                   ; ROML bank 0
        cmp     #$A0
        beq     :+
        lda     #21
        bne     report
:       lda     $FFF0                   ; ROMH bank 0 at $E000: Ultimax
        cmp     #$B0
        beq     :+
        lda     #22
        bne     report
:       lda     #$A5
        sta     $04
        lda     #0
report: sta     DEBUG_CART
        jmp     report
irq:    rti
        .res    $FFF0 - *, $FF
        .byte   $B0                     ; $BFF0 / $FFF0
        .res    $FFFA - *, $FF
        .word   nmi, irq, irq

        chip    1, $8000, $4000
        .res    $2000, $A1
        .res    $2000, $B1
        chip    2, $8000, $4000
        .res    $2000, $A2
        .res    $2000, $B2
        chip    3, $8000, $4000
        .res    $2000, $A3
        .res    $2000, $B3
