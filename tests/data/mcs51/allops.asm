; Every opcode but the reserved 0xA5 at least once (all eight AJMP and ACALL
; opcodes included), so that a wrong handler, flag or cycle count in any of
; them shows in the final state or the cycle total. After each group A and
; PSW are appended to a log at 0x80 and up (bank 3 R0 is its pointer).
; MOVX @Ri addresses differ between the two simulators (s51 takes the high
; byte from P2 = 0xFF, this controller from MPAGE = 0x00), so the program
; only writes and reads back through it.
        .area CSEG (ABS,CODE)
        .org 0
        ljmp start
        .org 0x000B
        inc 0x5F            ; timer 0: counts its entries, then RETI (0x32)
        reti

        .org 0x0800
start:  mov sp,#0x60
        mov 0x18,#0x80      ; log pointer
        mov r0,#0x31        ; row 0x0_: NOP, RR, INC
        mov r1,#0x32
        nop
        mov a,#0x81
        rr a
        inc a
        mov 0x30,#0xFF
        inc 0x30
        inc @r0
        inc @r1
        inc r0
        inc r1
        inc r2
        inc r3
        inc r4
        inc r5
        inc r6
        inc r7
        acall log
        mov 0x20,#0x07      ; row 0x1_: JBC, LCALL, RRC, DEC
        jbc 0x00,j10
        sjmp fail1
j10:    lcall sub
        rrc a
        dec a
        dec 0x30
        dec @r0
        dec @r1
        dec r0
        dec r1
        dec r2
        dec r3
        dec r4
        dec r5
        dec r6
        dec r7
        acall log
        jb 0x01,j20         ; row 0x2_: JB, RET (in sub), RL, ADD
fail1:  ljmp fail
j20:    rl a
        add a,#0x7F
        add a,0x30
        add a,@r0
        add a,@r1
        add a,r0
        add a,r1
        add a,r2
        add a,r3
        add a,r4
        add a,r5
        add a,r6
        add a,r7
        acall log
        jnb 0x03,j30        ; row 0x3_: JNB, RLC, ADDC
        sjmp fail1
j30:    rlc a
        addc a,#0x80
        addc a,0x30
        addc a,@r0
        addc a,@r1
        addc a,r0
        addc a,r1
        addc a,r2
        addc a,r3
        addc a,r4
        addc a,r5
        addc a,r6
        addc a,r7
        acall log
        ljmp row4

        .org 0x0900
row4:   setb c              ; row 0x4_: JC, ORL
        jc j40
        sjmp fail2
j40:    mov 0x33,#0x10
        orl 0x33,a
        orl 0x33,#0x0C
        orl a,#0x01
        orl a,0x33
        orl a,@r0
        orl a,@r1
        orl a,r0
        orl a,r1
        orl a,r2
        orl a,r3
        orl a,r4
        orl a,r5
        orl a,r6
        orl a,r7
        acall log
        clr c               ; row 0x5_: JNC, ANL
        jnc j50
fail2:  ljmp fail
j50:    mov 0x34,#0xF7
        anl 0x34,a
        anl 0x34,#0x7E
        anl a,#0xFE
        anl a,0x34
        mov a,#0xFF
        anl a,@r0
        anl a,@r1
        mov a,#0xFF
        anl a,r0
        mov a,#0xFF
        anl a,r1
        anl a,r2
        anl a,r3
        anl a,r4
        anl a,r5
        anl a,r6
        anl a,r7
        acall log
        jz j60              ; row 0x6_: JZ, XRL
        sjmp fail2
j60:    mov 0x35,#0x5A
        xrl 0x35,a
        xrl 0x35,#0xC3
        xrl a,#0x3C
        xrl a,0x35
        xrl a,@r0
        xrl a,@r1
        xrl a,r0
        xrl a,r1
        xrl a,r2
        xrl a,r3
        xrl a,r4
        xrl a,r5
        xrl a,r6
        xrl a,r7
        acall log
        ljmp row7

        .org 0x0A00
row7:   jnz j70             ; row 0x7_: JNZ, ORL C,bit, JMP @A+DPTR, MOV #
        sjmp fail3
j70:    clr c
        orl c,0x02
        mov 0x21,c
        mov dptr,#jtab
        mov a,#2
        jmp @a+dptr
jtab:   sjmp fail3
        sjmp j71
j71:    mov a,#0x42
        mov 0x36,#0x24
        mov @r0,#0x11
        mov @r1,#0x22
        mov r0,#0x37
        mov r1,#0x38
        mov r2,#0x92
        mov r3,#0x93
        mov r4,#0x94
        mov r5,#0x95
        mov r6,#0x96
        mov r7,#0x97
        acall log
        sjmp j80            ; row 0x8_: SJMP, ANL C,bit, MOVC @A+PC, DIV, MOV dir
fail3:  ljmp fail
j80:    setb c
        anl c,0x03
        mov 0x22,c
        mov a,#1
        movc a,@a+pc
        sjmp j81
        .db 0x77
j81:    mov b,#5
        div ab
        mov 0x39,0x36
        mov 0x3A,@r0
        mov 0x3B,@r1
        mov 0x40,r0
        mov 0x41,r1
        mov 0x42,r2
        mov 0x43,r3
        mov 0x44,r4
        mov 0x45,r5
        mov 0x46,r6
        mov 0x47,r7
        acall log
        ljmp row9

        .org 0x0B00
row9:   mov dptr,#ctab      ; row 0x9_: MOV DPTR, MOV bit,C, MOVC @A+DPTR, SUBB
        setb c
        mov 0x04,c
        mov a,#3
        movc a,@a+dptr
        subb a,#0x20
        subb a,0x39
        subb a,@r0
        subb a,@r1
        subb a,r0
        subb a,r1
        subb a,r2
        subb a,r3
        subb a,r4
        subb a,r5
        subb a,r6
        subb a,r7
        acall log
        clr c               ; row 0xA_: ORL C,/bit, MOV C,bit, INC DPTR, MUL, MOV @Ri/Rn,dir
        orl c,/0x05
        mov 0x23,c
        mov c,0x04
        mov 0x24,c
        inc dptr
        mov a,#0x2B
        mov b,#0x3C
        mul ab
        mov @r0,0x40
        mov @r1,0x41
        mov r0,0x42
        mov r1,0x43
        mov r2,0x44
        mov r3,0x45
        mov r4,0x46
        mov r5,0x47
        mov r6,0x30
        mov r7,0x31
        acall log
        setb c              ; row 0xB_: ANL C,/bit, CPL, CJNE
        anl c,/0x06
        cpl 0x07
        cpl c
        mov 0x25,c
        cjne a,#0x10,b1
b1:     cjne a,0x30,b2
b2:     mov r0,#0x3A
        mov r1,#0x3B
        cjne @r0,#0x01,b3
b3:     cjne @r1,#0x80,b4
b4:     cjne r0,#0x40,b5
b5:     cjne r1,#0x3B,fail4
        cjne r2,#0x00,b6
b6:     cjne r3,#0xFF,b7
b7:     cjne r4,#0x10,b8
b8:     cjne r5,#0x20,b9
b9:     cjne r6,#0x30,ba
ba:     cjne r7,#0x40,bb
bb:     acall log
        ljmp rowc
fail4:  ljmp fail
ctab:   .db 0x10,0x20,0x30,0x41,0x50

        .org 0x0C00
rowc:   push acc            ; row 0xC_: PUSH, CLR, SWAP, XCH
        clr 0x00
        clr c
        swap a
        xch a,0x36
        xch a,@r0
        xch a,@r1
        xch a,r0
        xch a,r1
        xch a,r2
        xch a,r3
        xch a,r4
        xch a,r5
        xch a,r6
        xch a,r7
        acall log
        pop 0x48            ; row 0xD_: POP, SETB, DA, DJNZ, XCHD
        setb 0x08
        setb c
        mov a,#0x38
        add a,#0x47
        da a
        mov 0x49,#3
dj:     djnz 0x49,dj
        mov r0,#0x3A
        mov r1,#0x3B
        xchd a,@r0
        xchd a,@r1
        mov r0,#2
        mov r1,#2
        mov r2,#2
        mov r3,#2
        mov r4,#2
        mov r5,#2
        mov r6,#2
        mov r7,#2
d0:     djnz r0,d0
d1:     djnz r1,d1
d2:     djnz r2,d2
d3:     djnz r3,d3
d4:     djnz r4,d4
d5:     djnz r5,d5
d6:     djnz r6,d6
d7:     djnz r7,d7
        acall log
        ljmp rowe

        .org 0x0D00
rowe:   mov dptr,#0x1000    ; rows 0xE_ and 0xF_: MOVX, CLR/CPL A, MOV A/dir/@Ri/Rn
        mov a,#0x5C
        movx @dptr,a
        clr a
        movx a,@dptr
        mov r0,#0xF0
        mov r1,#0xF1
        cpl a
        movx @r0,a
        movx @r1,a
        clr a
        movx a,@r0
        mov 0x4A,a
        movx a,@r1
        mov 0x4B,a
        mov a,0x36
        mov 0x4C,a
        mov r0,#0x3A
        mov r1,#0x3B
        mov a,@r0
        mov @r1,a
        mov a,@r1
        mov @r0,a
        mov a,r0
        mov r1,a
        mov a,r1
        mov r2,a
        mov a,r2
        mov r3,a
        mov a,r3
        mov r4,a
        mov a,r4
        mov r5,a
        mov a,r5
        mov r6,a
        mov a,r6
        mov r7,a
        mov a,r7
        mov r0,a
        acall log
        mov 0xA8,#0x82      ; RETI: through the timer 0 handler
        nop
        setb 0x8D
        nop
        acall c8            ; the eight ACALL opcodes (pages 0x08-0x0F)
        acall c9
        acall ca
        acall cb
        acall cc
        acall cd
        acall ce
        acall cf
        ajmp a8             ; the eight AJMP opcodes, chained through the pages
ajdone: acall log
        ljmp done

fail:   mov 0x5E,#0xEE
done:   sjmp done

; Appends A and PSW (as the caller sees them) to the log.
log:    mov 0x5D,psw
        push psw
        mov psw,#0x18
        mov @r0,a
        inc r0
        mov @r0,0x5D
        inc r0
        pop psw
        ret

sub:    inc 0x5C
        ret

        .org 0x08F0
c8:     inc 0x50
        ret
a8:     ajmp a9
        .org 0x09F0
c9:     inc 0x51
        ret
a9:     ajmp aa
        .org 0x0AF0
ca:     inc 0x52
        ret
aa:     ajmp ab
        .org 0x0BF0
cb:     inc 0x53
        ret
ab:     ajmp ac
        .org 0x0CF0
cc:     inc 0x54
        ret
ac:     ajmp ad
        .org 0x0DF0
cd:     inc 0x55
        ret
ad:     ajmp ae
        .org 0x0EF0
ce:     inc 0x56
        ret
ae:     ajmp af
        .org 0x0FF0
cf:     inc 0x57
        ret
af:     ajmp ajdone2
ajdone2:
        ljmp ajdone
