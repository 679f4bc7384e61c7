; Bit instructions on IRAM bits and on SFR bits (read-modify-write of the
; SFR byte), JBC on both, the carry-logic forms, and byte read-modify-write
; on SFRs. Results go to IRAM from 0x30 up.
        .area CSEG (ABS,CODE)
        .org 0
        mov r0,#0x30
        mov 0x20,#0x81
        setb 0x01           ; 0x20.1
        clr 0x00            ; 0x20.0
        cpl 0x07            ; 0x20.7
        cpl 0x0F            ; 0x21.7
        jbc 0x01,j1         ; set: cleared and taken
        mov @r0,#0xEE
j1:     jbc 0x01,bad        ; now clear: not taken
        mov @r0,0x20
        inc r0
        mov @r0,0x21
        inc r0
        mov b,#0x0F
        jbc 0xF3,j2         ; B.3 set: cleared through the SFR
        sjmp bad
j2:     setb 0xF7           ; B.7
        cpl 0xF0            ; B.0
        mov @r0,b
        inc r0
        mov a,#0x01
        cpl 0xE7            ; ACC.7: parity follows
        mov @r0,a
        inc r0
        mov @r0,psw
        inc r0
        setb 0xD5           ; PSW.5 (F0)
        clr c
        orl c,0xD5          ; C = F0
        anl c,/0xF7         ; C and not B.7 = 0
        mov 0x02,c          ; 0x20.2
        orl c,/0x00         ; 0x20.0 is 0: C = 1
        mov 0x0A,c          ; 0x21.2
        anl c,0x07          ; 0x20.7 was complemented to 0: C = 0
        mov @r0,psw
        inc r0
        mov c,0xF6          ; B.6 = 0
        cpl c
        mov 0x03,c
        mov @r0,0x20
        inc r0
        mov @r0,0x21
        inc r0
        mov b,#0x5A         ; byte read-modify-write on SFRs
        orl b,#0x81
        anl b,#0xF7
        xrl b,#0xFF
        inc b
        mov a,#0x10
        orl 0xF0,a
        mov @r0,b
        inc r0
        mov b,#3
dj:     djnz 0xF0,dj        ; DJNZ on an SFR
        mov @r0,b
        inc r0
        mov a,#0x0F
        xrl 0xE0,#0xF0      ; XRL on ACC as a direct address
        mov @r0,a
        inc r0
        mov @r0,psw
        sjmp done
bad:    mov @r0,#0xEE
done:   sjmp done
