; Type 7, Fun Play (8K mode): $DE00 takes the bank as written (all eight bits) and reads back; $86 switches
; the cartridge off (the RAM at $8000 shows), any other value on again.
;
; Result at $D7FF: 0 pass, else the failing check's number.

        .include "cart.inc"

        crt_header 7, 0, 1, "MORVEX FUN PLAY"

        cbm80_boot $2000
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
        report_and_end

        chip_end $8000, $1FFF
        .byte   $A0
        fill_banks 1, 3, $8000, $A1
