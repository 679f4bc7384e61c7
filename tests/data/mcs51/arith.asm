; ADD, ADDC, SUBB (carry clear and set) and DA A over a table of operand
; pairs. For each pair, five results and their PSW go to IRAM from 0x30 up.
        .area CSEG (ABS,CODE)
        .org 0
        mov r0,#0x30
        mov dptr,#pairs
        mov r7,#20
next:   clr a
        movc a,@a+dptr
        mov r2,a
        inc dptr
        clr a
        movc a,@a+dptr
        mov r3,a
        inc dptr
        mov a,r2            ; ADD
        add a,r3
        acall save
        setb c              ; ADDC with carry in
        mov a,r2
        addc a,r3
        acall save
        clr c               ; SUBB without borrow in
        mov a,r2
        subb a,r3
        acall save
        setb c              ; SUBB with borrow in
        mov a,r2
        subb a,r3
        acall save
        mov a,r2            ; DA after ADD
        add a,r3
        da a
        acall save
        djnz r7,next
done:   sjmp done

; Stores A and PSW at @R0 (R0 advances by 2); R0 stays below 0x100.
save:   mov @r0,a
        inc r0
        mov @r0,psw
        inc r0
        cjne r0,#0xF8,saved
        mov r0,#0x30
saved:  ret

pairs:  .db 0x99,0x01, 0x15,0x27, 0x09,0x09, 0x80,0x80, 0x7F,0x01
        .db 0xFF,0x01, 0x00,0x00, 0x0F,0x01, 0x50,0x50, 0x99,0x99
        .db 0x88,0x88, 0x01,0xFF, 0x80,0x7F, 0x7F,0x80, 0x00,0x01
        .db 0x3C,0x4B, 0xA5,0x5A, 0x66,0x33, 0x19,0x28, 0xF0,0x10
