/*
 * Pin-level JTAG. The shift and the wait are hand-written: a data bit costs
 * 33 machine cycles inside a byte (C compiled code takes several times that)
 * and a wait unit must stay within 96-99 cycles. A unit of at least 96
 * cycles (16 us) never waits less than the host asked for: the host writes
 * one unit per 16 TCK of a count meant for a 1 MHz TCK, so 1,250 units must
 * cover the chip's 20 ms row-program pulse, which a 94-cycle unit would cut
 * to 19.6 ms.
 *
 * Register use in jtag_shift: DPTR holds OUTC; R1 holds the low byte of
 * PINSC and MPAGE its high byte (MOVX @R1); R0 walks the vector in internal
 * RAM; R2 is the byte being shifted, R3 the TDO bits gathered for it, R4 the
 * bits left in the current run, R5 the bits left in the scan.
 */
#include "an21xx.h"
#include "jtag.h"
#include "protocol/board_wiring.h"

unsigned char jtag_shift_bits;

#define JTAG_OUTPUTS (BOARD_TDI | BOARD_TCK | BOARD_TMS)

void jtag_port_setup(void)
{
    PORTCCFG = 0x00;
    OEC = JTAG_OUTPUTS;
}

static void pulse_tck(void)
{
    OUTC &= ~BOARD_TCK;
    OUTC |= BOARD_TCK;
    OUTC &= ~BOARD_TCK;
}

void jtag_walk(unsigned char tms_bits, unsigned char count)
{
    while (count--) {
        if (tms_bits & 1)
            OUTC |= BOARD_TMS;
        else
            OUTC &= ~BOARD_TMS;
        pulse_tck();
        tms_bits >>= 1;
    }
}

void jtag_shift(__idata struct vector *v) __naked
{
    (void)v;
    /* clang-format off */
    __asm
        mov   a, dpl
        mov   r0, a
        add   a, @r0              ; length byte: R0 -> the last data byte
        mov   r0, a
        mov   r5, _jtag_shift_bits
        mov   _MPAGE, #(_PINSC >> 8)
        mov   r1, #(_PINSC & 0xFF)
        mov   dptr, #_OUTC
00010$:                           ; next byte, from the last to the first
        mov   a, @r0
        mov   r2, a
        mov   a, r5
        add   a, #0xF7            ; carry when more than 8 bits remain
        jnc   00020$
        mov   r4, #8
        acall 00050$
        mov   a, r3
        mov   @r0, a
        dec   r0
        mov   a, r5
        add   a, #0xF8            ; 8 bits fewer to go
        mov   r5, a
        sjmp  00010$
00020$:                           ; the byte with the final bit (R5 = 1..8)
        mov   a, r5
        dec   a
        jz    00030$
        mov   r4, a
        acall 00050$
00030$:
        movx  a, @dptr            ; TMS high: the final bit leaves the shift state
        orl   a, #BOARD_TMS
        movx  @dptr, a
        mov   r4, #1
        acall 00050$
        mov   a, r5               ; the R5 bits gathered sit at the top of R3
        cpl   a
        add   a, #9               ; A = 8 - R5
        jz    00040$
        mov   r4, a
        mov   a, r3
00035$:
        clr   c
        rrc   a
        djnz  r4, 00035$
        mov   r3, a
00040$:
        mov   a, r3
        mov   @r0, a
        ret

00050$:                           ; R4 bits of R2, TDO into R3: 33 cycles a bit
        movx  a, @r1              ; 2  PINSC
        mov   c, (acc + BOARD_TDO_BIT); 2  TDO, as it stands before the rising edge
        mov   a, r3               ; 1
        rrc   a                   ; 1
        mov   r3, a               ; 1
        mov   a, r2               ; 1
        rrc   a                   ; 1  C = next TDI bit
        mov   r2, a               ; 1
        movx  a, @dptr            ; 2  OUTC
        mov   (acc + BOARD_TDI_BIT), c; 2  TDI
        anl   a, #~BOARD_TCK      ; 2  TCK low
        movx  @dptr, a            ; 2
        movx  a, @dptr            ; 2
        orl   a, #BOARD_TCK       ; 2  TCK high: the target samples TDI and TMS
        movx  @dptr, a            ; 2
        movx  a, @dptr            ; 2
        anl   a, #~BOARD_TCK      ; 2  TCK low: the target moves TDO
        movx  @dptr, a            ; 2
        djnz  r4, 00050$          ; 3
        ret
    __endasm;
    /* clang-format on */
}

/* One unit: reload 2 + 30 x DJNZ 3 + 2 NOP + DJNZ 3 = 97 cycles; every 256
 * units the high-byte DJNZ adds 3. */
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
        nop
        djnz  r6, 00001$
        djnz  r7, 00001$
00009$:
        ret
    __endasm;
    /* clang-format on */
}
