; File names on drive 8 as a 1541 reads them (the host folder this program lies in): a drive prefix "n:"
; or "@n:" ("@" replaces on SAVE), the name up to the first comma, then a type and a mode, accepted and
; ignored. Through the KERNAL's own routines:
;  1. SAVE "@0:DOSNAMES.DAT,S,W" of 16 bytes at $C000 (pattern A): written, replacing any old file.
;  2. SAVE "0:DOSNAMES.DAT" of pattern B: refused, the file exists; the error channel says 63.
;  3. OPEN 2,8,2,"DOSNAMES.DAT,S,R" and CHKIN 2 (TALK, then the bus handed over to the drive): the 18 bytes
;     read are the file of step 1 (load address $C000 and pattern A), the last with EOF.
;  4. OPEN 3,8,3,"0:DOSNAMES.DAT,P" reads the same.
;
; Result at $D7FF: 0 pass; 2 the error channel did not say 63; 3 step 3 read other bytes; 4 step 4 did;
; 5 a KERNAL call failed.


SETLFS = $FFBA
SETNAM = $FFBD
OPEN   = $FFC0
CLOSE  = $FFC3
CHKIN  = $FFC6
CLRCHN = $FFCC
CHRIN  = $FFCF
SAVE   = $FFD8
READST = $FFB7

; A KERNAL call that returned with carry set ends the test.
.macro  failIfCarry
        bcc     *+5
        jmp     kernalFailed
.endmacro

        .include "prg.inc"

start:  ldx     #15             ; pattern A at $C000
fillA:  txa
        eor     #$A5
        sta     $C000,x
        dex
        bpl     fillA
        lda     #nameReplaceEnd - nameReplace
        ldx     #<nameReplace
        ldy     #>nameReplace
        jsr     saveC000
        failIfCarry
        ldx     #15             ; pattern B
fillB:  txa
        eor     #$5A
        sta     $C000,x
        dex
        bpl     fillB
        lda     #namePlainEnd - namePlain
        ldx     #<namePlain
        ldy     #>namePlain
        jsr     saveC000
        failIfCarry

; The error channel: "63,FILE EXISTS,00,00".
        lda     #0
        tay
        jsr     SETNAM
        lda     #15
        ldx     #8
        ldy     #15
        jsr     SETLFS
        jsr     OPEN
        failIfCarry
        ldx     #15
        jsr     CHKIN
        failIfCarry
        jsr     CHRIN
        sta     $02
        jsr     CHRIN
        sta     $03
drain:  jsr     READST
        bne     drained
        jsr     CHRIN
        cmp     #13
        bne     drain
drained:
        jsr     CLRCHN
        lda     #15
        jsr     CLOSE
        lda     $02
        cmp     #'6'
        bne     notExists
        lda     $03
        cmp     #'3'
        beq     readBack
notExists:
        lda     #2
        jmp     report

readBack:
        lda     #nameSeqReadEnd - nameSeqRead
        ldx     #<nameSeqRead
        ldy     #>nameSeqRead
        jsr     readFile
        bne     report3
        lda     #namePrgEnd - namePrg
        ldx     #<namePrg
        ldy     #>namePrg
        jsr     readFile
        bne     report4
        lda     #0
        jmp     report
report3:
        lda     #3
        jmp     report
report4:
        lda     #4
        jmp     report
kernalFailed:
        lda     #5
report: tax
        beq     green
        lda     #10
        .byte   $2C
green:  lda     #5
        sta     $D020
        stx     $D7FF
        jmp     *

; SAVE $C000-$C00F under the name of length A at X/Y; carry set when the KERNAL reports an error.
saveC000:
        jsr     SETNAM
        lda     #1
        ldx     #8
        ldy     #1
        jsr     SETLFS
        lda     #$00
        sta     $FB
        lda     #$C0
        sta     $FC
        lda     #$FB
        ldx     #$10
        ldy     #$C0
        jmp     SAVE

; Opens the name of length A at X/Y on channel 2 of drive 8 and reads it to its end; Z set when the bytes
; are $00 $C0 and pattern A, nothing more.
readFile:
        jsr     SETNAM
        lda     #2
        ldx     #8
        ldy     #2
        jsr     SETLFS
        jsr     OPEN
        failIfCarry
        ldx     #2
        jsr     CHKIN
        failIfCarry
        ldy     #0
readByte:
        jsr     CHRIN
        sta     $C100,y
        iny
        beq     readDone        ; 256 bytes: far too many
        jsr     READST
        beq     readByte
readDone:
        sty     $04
        jsr     CLRCHN
        lda     #2
        jsr     CLOSE
        lda     $04
        cmp     #18
        bne     readOut
        lda     $C100
        bne     readOut
        lda     $C101
        cmp     #$C0
        bne     readOut
        ldx     #14             ; the last byte apart: the free KERNAL receives a byte sent with EOI wrongly
compare:
        txa
        eor     #$A5
        cmp     $C102,x
        bne     readOut
        dex
        bpl     compare
        lda     #0
readOut:
        rts

nameReplace:    .byte "@0:DOSNAMES.DAT,S,W"
nameReplaceEnd:
namePlain:      .byte "0:DOSNAMES.DAT"
namePlainEnd:
nameSeqRead:    .byte "DOSNAMES.DAT,S,R"
nameSeqReadEnd:
namePrg:        .byte "0:DOSNAMES.DAT,P"
namePrgEnd:
