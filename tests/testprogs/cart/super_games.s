; Type 8, Super Games (16K mode): $DF00 takes the bank (bits 0-1) and switches the cartridge off with bit
; 2; a value with bit 3 takes effect and locks the register until a reset. Reads of $DF00 give the value.
;
; Result at $D7FF: 0 pass, else the failing check's number.

        .include "cart.inc"

        crt_header 8, 0, 0, "MORVEX SUPER GAMES"

        cbm80_boot $4000
        check   $9FFF, $A0, 1
        check   $BFFF, $B0, 2
        lda     #$5C
        sta     $9FFF                   ; into the RAM underneath
        lda     #$01
        sta     $DF00
        check   $9FFF, $A1, 3
        check   $BFFF, $B1, 4
        check   $DF00, $01, 5
        lda     #$04                    ; off
        sta     $DF00
        check   $9FFF, $5C, 6
        lda     #$0A                    ; bank 2, on, locked
        sta     $DF00
        check   $9FFF, $A2, 7
        check   $BFFF, $B2, 8
        lda     #$01                    ; ignored
        sta     $DF00
        check   $9FFF, $A2, 9
        lda     #$04                    ; ignored
        sta     $DF00
        check   $9FFF, $A2, 10
        check   $DF00, $0A, 11
        report_and_end

        chip_end $8000, $1FFF
        .byte   $A0
        .res    $2000, $B0
        chip    1, $8000, $4000
        .res    $2000, $A1
        .res    $2000, $B1
        chip    2, $8000, $4000
        .res    $2000, $A2
        .res    $2000, $B2
        chip    3, $8000, $4000
        .res    $2000, $A3
        .res    $2000, $B3
