; Register banks selected by PSW.RS, indirect access above 0x7F (which is
; RAM, not SFRs), a stack in the upper half, XCH/XCHD/INC through @Ri, and
; PUSH/POP of SP itself.
; PSW is not read back right after `MOV PSW,A` with an odd-parity A: s51 then
; shows the written P bit, where the 8051 recomputes P from A (as run51 does).
        .area CSEG (ABS,CODE)
        .org 0
        mov r6,#0           ; bank counter
bank:   mov a,r6
        swap a
        rr a                ; bank number into PSW bits 4-3
        mov psw,a
        mov r0,#0x10        ; R0-R7 of this bank: 0x10+n plus 0x20 x bank
        mov r1,#0x11
        mov r2,#0x12
        mov r3,#0x13
        mov r4,#0x14
        mov r5,#0x15
        mov r7,#0x17
        mov a,r6            ; R0 += bank number, so each bank's R0 differs
        add a,r0
        mov r0,a
        mov psw,#0
        inc r6
        cjne r6,#4,bank
        mov sp,#0xC0        ; stack above 0x7F
        mov r0,#0x80
fill:   mov a,r0
        xrl a,#0x5A
        mov @r0,a           ; 0x80..0xBF: RAM, never the SFR of that address
        inc r0
        cjne r0,#0xC0,fill
        mov 0xF0,#0x33      ; direct 0xF0 is B
        mov r1,#0xF0
        mov @r1,#0x44       ; indirect 0xF0 is RAM
        mov a,#0xA7
        xch a,@r1           ; A=44, @F0=A7
        xchd a,@r1          ; low nibbles swap
        inc @r1
        dec @r1
        inc @r1
        push acc
        push 0xF0
        lcall sub
        pop 0x50
        pop 0x51
        push 0x81           ; PUSH SP stores the incremented SP
        mov 0x53,sp
        pop 0x81            ; POP SP: the popped byte becomes SP
        mov 0x54,sp
        mov psw,#0x10       ; leave bank 2 selected
done:   sjmp done

sub:    mov r0,sp
        mov a,@r0           ; the return address' high byte
        mov 0x52,a
        ret
