; A CPU-bound workload for the speed comparison: a mixing loop over internal
; RAM (arithmetic, logic, rotates, indirect access, a call, bit tests), run
; 8 x 256 x 256 times (about 9 million instructions), then `SJMP $`.
        .area CSEG (ABS,CODE)
        .org 0
        mov sp,#0xC0
        mov r5,#8
pass:   mov r7,#0
outer:  mov r6,#0
        mov r0,#0x30
inner:  mov a,@r0
        add a,r6
        xrl a,r7
        rl a
        mov @r0,a
        acall mix
        inc r0
        cjne r0,#0xB0,keep
        mov r0,#0x30
keep:   jnb 0xE0,even       ; ACC.0
        inc 0x20
even:   djnz r6,inner
        djnz r7,outer
        djnz r5,pass
done:   sjmp done

mix:    mov b,a
        swap a
        anl a,#0x3C
        orl a,b
        addc a,0x21
        mov 0x21,a
        ret
