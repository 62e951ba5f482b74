; Type 7, Fun Play (8K mode): $DE00 takes the bank as written (all eight bits) and reads back; $86 switches
; the cartridge off (the RAM at $8000 shows), any other value on again.
;
; Result at $D7FF: 0 pass, else the failing check's number.

        .include "cart.inc"

        crt_header 7, 0, 1, "MORVEX FUN PLAY"

        chip    0, $8000, $2000
        cbm80   start
start:  sei
        ldx     #$FF
        txs
        cld
        copy_ram_code

        ram_code $C000
        check   $9FFF, $A0, 1
        lda     #$5C
        sta     $9FFF                   ; into the RAM underneath
        lda     #$02
        sta     $DE00
        check   $9FFF, $A2, 2
        check   $DE00, $02, 3
        lda     #$86                    ; off
        sta     $DE00
        check   $9FFF, $5C, 4
        lda     #$01                    ; on, bank 1
        sta     $DE00
        check   $9FFF, $A1, 5
        lda     #0
fail:   sta     DEBUG_CART
        jmp     fail
        ram_code_end

        chip_end $8000, $1FFF
        .byte   $A0
        fill_chip 1, $8000, $2000, $A1
        fill_chip 2, $8000, $2000, $A2
        fill_chip 3, $8000, $2000, $A3
