#include "delay.h"

/* One millisecond: eight passes of (reload 2 + 250 x DJNZ 3 + DJNZ 3) = 6040
 * cycles, plus 5 for the reload and the millisecond count: 6045 cycles. */
void delay_ms(unsigned int ms) __naked
{
    (void)ms;
    /* clang-format off */
    __asm
        mov   r6, dpl             ; ms, low byte
        mov   r7, dph             ; ms, high byte
        mov   a, r6
        orl   a, r7
        jz    00009$
        mov   a, r6
        jz    00001$
        inc   r7                  ; DJNZ on the low byte counts 256 per high step
00001$:
        mov   r5, #8
00002$:
        mov   r4, #250
00003$:
        djnz  r4, 00003$
        djnz  r5, 00002$
        djnz  r6, 00001$
        djnz  r7, 00001$
00009$:
        ret
    __endasm;
    /* clang-format on */
}
