/*
 * Pin-level JTAG: port set-up, the TAP walks and the wait. The data-bit
 * shift has a file of its own (jtag_shift.c).
 *
 * A wait unit must stay within 96-99 cycles. A unit of at least 96 cycles
 * (16 us) never waits less than the host asked for: the host writes one unit
 * per 16 TCK of a count meant for a 1 MHz TCK, so 1,250 units must cover the
 * chip's 20 ms row-program pulse, which a 94-cycle unit would cut to 19.6 ms.
 */
#include "an21xx.h"
#include "jtag.h"
#include "protocol/board_wiring.h"

#define JTAG_OUTPUTS (BOARD_TDI | BOARD_TCK | BOARD_TMS)

void jtag_port_setup(void)
{
    PORTCCFG = 0x00;
    OEC = JTAG_OUTPUTS;
}

/* A walk of R7 steps, TMS for step i in bit i of A. Each step writes OUTC
 * three times (TMS with TCK low, TCK high, TCK low) from a copy read once,
 * 19 cycles a step. Uses A, DPTR, R6, R7. */
void tap_steps(void) __naked
{
    /* clang-format off */
    __asm
        mov   r6, a
        mov   dptr, #_OUTC
        movx  a, @dptr
00010$:
        xch   a, r6               ; 1
        rrc   a                   ; 1  C = TMS of this step
        xch   a, r6               ; 1
        mov   (acc + BOARD_TMS_BIT), c ; 2
        movx  @dptr, a            ; 2  TMS, TCK low
        orl   a, #BOARD_TCK       ; 2
        movx  @dptr, a            ; 2  TCK high: the TAP moves
        anl   a, #~BOARD_TCK      ; 2
        movx  @dptr, a            ; 2  TCK low
        djnz  r7, 00010$          ; 3
        ret
    __endasm;
    /* clang-format on */
}

/* Each walk loads its TMS bits and step count and goes on in tap_steps. */
void tap_idle_to_shift_ir(void) __naked
{
    /* clang-format off */
    __asm
        mov   a, #0x03
        mov   r7, #4
        ljmp  _tap_steps
    __endasm;
    /* clang-format on */
}

void tap_idle_to_shift_dr(void) __naked
{
    /* clang-format off */
    __asm
        mov   a, #0x01
        mov   r7, #3
        ljmp  _tap_steps
    __endasm;
    /* clang-format on */
}

void tap_exit1_to_idle(void) __naked
{
    /* clang-format off */
    __asm
        mov   a, #0x01
        mov   r7, #2
        ljmp  _tap_steps
    __endasm;
    /* clang-format on */
}

void tap_exit1_retry_to_idle(void) __naked
{
    /* clang-format off */
    __asm
        mov   a, #0x1A
        mov   r7, #6
        ljmp  _tap_steps
    __endasm;
    /* clang-format on */
}

void tap_reset_to_idle(void) __naked
{
    /* clang-format off */
    __asm
        mov   a, #0x1F
        mov   r7, #6
        ljmp  _tap_steps
    __endasm;
    /* clang-format on */
}

/* One unit: reload 2 + 30 x DJNZ 3 + NOP 1 + DJNZ 3 = 96 cycles, 16.0 us, the
 * shortest unit the host may count on; every 256 units the high-byte DJNZ
 * adds 3, and the entry 12 when it waits at all, so the wait is never short.
 * Uses A, R5, R6, R7. */
void jtag_wait(unsigned int units) __naked
{
    (void)units;
    /* clang-format off */
    __asm
        mov   r6, dpl
        mov   r7, dph
        mov   a, r6
        orl   a, r7
        jz    00009$
        mov   a, r6
        jz    00001$
        inc   r7
00001$:
        mov   r5, #30
00002$:
        djnz  r5, 00002$
        nop
        djnz  r6, 00001$
        djnz  r7, 00001$
00009$:
        ret
    __endasm;
    /* clang-format on */
}
