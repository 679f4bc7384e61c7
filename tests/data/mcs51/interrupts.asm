; Interrupt priorities and RETI with software-set flags: timer 0 and 1
; (cleared by hardware on entry) and INT0/INT1 in edge mode. Each handler
; logs its vector at entry and the vector + 0x80 before RETI, through R0 of
; bank 1. INT1 is the only high-priority source. Flags are raised while EA is
; already set: after a write to IE the core runs one more instruction before an
; interrupt (the 8051 rule), which s51 does not do.
        .area CSEG (ABS,CODE)
        .org 0
        ljmp main
        .org 0x03
        ljmp int0_isr
        .org 0x0B
        ljmp t0_isr
        .org 0x13
        ljmp int1_isr
        .org 0x1B
        ljmp t1_isr

        .org 0x100
main:   mov sp,#0x60        ; stack clear of bank 1
        mov 0x08,#0x40      ; bank 1 R0: the log pointer
        mov 0x88,#0x05      ; TCON: IT0=IT1=1 (edge)
        mov 0xB8,#0x04      ; IP: PX1
        mov 0xA8,#0x8F      ; IE: EA and the four sources
        inc r2
        orl 0x88,#0xA2      ; TF1, TF0 and IE0 at once: taken in natural order
        inc r2
        inc r2
        inc r2
        inc r2
        setb 0x8D           ; TF0: its handler raises INT1, which preempts it
        inc r3
        inc r3
        inc r3
        mov 0xB8,#0x00      ; all low now
        setb 0x8B           ; IE1 (low)
        setb 0x8D           ; TF0: natural order, INT1 first
        inc r4
        inc r4
        inc r4
        inc r4
        mov 0x30,r2
        mov 0x31,r3
        mov 0x32,r4
done:   sjmp done

log:    push psw            ; appends A to the log
        mov psw,#0x08
        mov @r0,a
        inc r0
        pop psw
        ret

int0_isr:
        push acc
        mov a,#0x03
        acall log
        mov a,#0x83
        acall log
        pop acc
        reti

t0_isr: push acc
        mov a,#0x0B
        acall log
        setb 0x8B           ; IE1: high level (first time), preempts here
        nop
        mov a,#0x8B
        acall log
        pop acc
        reti

int1_isr:
        push acc
        mov a,#0x13
        acall log
        setb 0x8F           ; TF1 (low): waits until both handlers return
        nop
        mov a,#0x93
        acall log
        pop acc
        reti

t1_isr: push acc
        mov a,#0x1B
        acall log
        mov a,#0x9B
        acall log
        pop acc
        reti
