; Relative jumps backwards across page ends, AJMP/ACALL at the end of a 2 KB
; block (their target lies in the next block), JMP @A+DPTR, MOVC A,@A+PC,
; every CJNE form, DJNZ and the conditional jumps. R0 walks a log from 0x30.
        .area CSEG (ABS,CODE)
        .org 0
        mov r0,#0x30
        ljmp 0x01F8

        .org 0x01F8         ; a loop whose body crosses 0x0200
        mov r7,#3
cross:  inc 0x20
        nop
        nop
        nop
        nop
        nop
        djnz r7,cross       ; at 0x0201: jumps back into page 1
        ljmp 0x02F0

        .org 0x02F0
        mov r6,#2
back:   inc 0x21
        sjmp fwd
        .org 0x02FC
fwd:    djnz r6,back2
        ljmp 0x07FC
back2:  sjmp back           ; at 0x0301: backwards across 0x0300

        .org 0x07FC
        nop
        nop
        .db 0x01,0x10       ; AJMP at 0x07FE: the next PC is 0x0800, so the target is 0x0810
                            ; (written as bytes: the linker checks the block of the AJMP itself)

        .org 0x0810
        mov @r0,#0x81
        inc r0
        mov dptr,#table
        mov a,#2
        jmp @a+dptr         ; to the second slot
table:  sjmp slot0
        sjmp slot1
slot0:  mov @r0,#0xE0
        sjmp cjne_tests
slot1:  mov @r0,#0xE1
        inc r0
        mov a,#3
        movc a,@a+pc        ; PC+3 is the second table byte
        sjmp after
        .db 0x5A,0xA5
after:  mov @r0,a
        inc r0
cjne_tests:
        mov a,#0x40
        mov 0x22,#0x41
        cjne a,0x22,ne1     ; A < direct: CY=1
ne1:    mov @r0,psw
        inc r0
        mov r1,#0x22
        cjne @r1,#0x41,bad  ; equal: falls through, CY=0
        mov @r0,psw
        inc r0
        mov r5,#0x90
        cjne r5,#0x10,ne2   ; R5 > imm: CY=0
ne2:    mov @r0,psw
        inc r0
        cjne a,#0x40,bad
        mov 0x23,#3
dloop:  djnz 0x23,dloop
        clr a
        jz z1
        sjmp bad
z1:     jnz bad
        setb c
        jnc bad
        jc c1
        sjmp bad
c1:     acall 0x0FFD       ; in this block
        mov @r0,#0x77
        ljmp done
bad:    mov @r0,#0xEE
done:   sjmp done

        .org 0x0FFD
        inc 0x24            ; ACALL target; RET
        ret
