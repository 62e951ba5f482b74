; Type 15, System 3 (8K mode): any access to $DE00-$DEFF, read or write, selects the bank of its offset.
;
; Result at $D7FF: 0 pass, else the failing check's number.

        .include "cart.inc"

        crt_header 15, 0, 1, "MORVEX SYSTEM 3"

        chip    0, $8000, $2000
        cbm80   start
start:  sei
        ldx     #$FF
        txs
        cld
        copy_ram_code

        ram_code $C000
        check   $9FFF, $A0, 1
        lda     $DE03                   ; a read selects bank 3
        check   $9FFF, $A3, 2
        lda     #$00
        sta     $DE01                   ; a write bank 1, whatever its value
        check   $9FFF, $A1, 3
        ldx     #2
        lda     $DE00, x                ; indexed: bank 2
        check   $9FFF, $A2, 4
        lda     $DE00
        check   $9FFF, $A0, 5
        lda     #0
fail:   sta     DEBUG_CART
        jmp     fail
        ram_code_end

        chip_end $8000, $1FFF
        .byte   $A0
        fill_chip 1, $8000, $2000, $A1
        fill_chip 2, $8000, $2000, $A2
        fill_chip 3, $8000, $2000, $A3
