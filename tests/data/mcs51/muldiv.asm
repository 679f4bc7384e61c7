; MUL AB and DIV AB (including division by zero) over a table of operand
; pairs; A, B and PSW after each go to IRAM from 0x30 up.
        .area CSEG (ABS,CODE)
        .org 0
        mov r0,#0x30
        mov dptr,#pairs
        mov r7,#12
next:   clr a
        movc a,@a+dptr
        mov r2,a
        inc dptr
        clr a
        movc a,@a+dptr
        mov r3,a
        inc dptr
        mov a,r2
        mov b,r3
        mul ab
        acall save
        setb c              ; DIV clears CY
        mov a,r2
        mov b,r3
        div ab
        acall save
        djnz r7,next
done:   sjmp done

save:   mov @r0,a
        inc r0
        mov @r0,b
        inc r0
        mov @r0,psw
        inc r0
        ret

pairs:  .db 0x00,0x00, 0x01,0x01, 0xFF,0xFF, 0x10,0x10, 0x0F,0x11, 0x80,0x02
        .db 0x7B,0x00, 0xFF,0x01, 0xC8,0x07, 0x03,0x09, 0x64,0x0A, 0xFE,0x80
