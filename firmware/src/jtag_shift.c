/*
 * The data-bit shift, the routine that sets the pace of a write: the system's
 * own stream shifts 162,148 bits.
 *
 * A bit costs 19 machine cycles (a full byte is unrolled, 8 x 19 + 9 = 161
 * cycles, 20.3 a bit), against 33 for a read-modify-write of OUTC at every
 * pin change. The savings:
 *   - OUTC is read once per scan; the bits are written from a copy of it held
 *     shifted left by one in R6, so that RRC drops the TDI bit into bit 7
 *     (BOARD_TDI_BIT) in one cycle;
 *   - one RRC of the pair's byte takes the TDI bit out at bit 0 and the TDO
 *     bit in at bit 7, so after eight bits the byte holds the eight TDO bits
 *     in order.
 * The pins do what they did with the slower loop: TDI changes with TCK low,
 * TDO is read with TCK low before the rising edge of its bit, TCK rests low.
 *
 * Register use: DPTR = OUTC; R1 = low byte of PINSC, MPAGE its high byte
 * (MOVX @R1); R0 the TDI byte being shifted (its captured byte comes before it);
 * R2 the byte being shifted; R6 the OUTC copy shifted left; R5 the full bytes
 * left, R4 the bits of the final byte, R3 the same kept for the alignment.
 * Cycles outside the bits: about 25 to set up, 9 per full byte, 9 plus
 * 5 x (8 - bits) for the final byte.
 */
#include "an21xx.h"
#include "jtag.h"
#include "protocol/board_wiring.h"

void jtag_shift(__idata unsigned char *last_tdi, unsigned char bits) __naked
{
    (void)last_tdi;
    (void)bits;
    /* clang-format off */
    __asm
        .macro SHIFT_BIT          ; 19 cycles
        movx  a, @r1              ; 2  PINSC, TCK low: the TDO of this bit
        mov   c, (acc + BOARD_TDO_BIT) ; 2
        mov   a, r2               ; 1
        rrc   a                   ; 1  TDO in at bit 7, C = TDI out of bit 0
        mov   r2, a               ; 1
        mov   a, r6               ; 1
        rrc   a                   ; 1  the OUTC copy with TDI in bit 7
        movx  @dptr, a            ; 2  TDI, TCK low
        orl   a, #BOARD_TCK       ; 2
        movx  @dptr, a            ; 2  TCK high: the target samples TDI and TMS
        anl   a, #~BOARD_TCK      ; 2
        movx  @dptr, a            ; 2  TCK low: the target moves TDO
        .endm

        mov   r0, dpl
        mov   a, _jtag_shift_PARM_2
        dec   a
        mov   r4, a
        swap  a
        rl    a
        anl   a, #0x1F
        mov   r5, a               ; full bytes: (bits - 1) / 8
        mov   a, r4
        anl   a, #7
        inc   a
        mov   r4, a               ; bits of the final byte, 1..8
        mov   r3, a
        mov   _MPAGE, #(_PINSC >> 8)
        mov   r1, #(_PINSC & 0xFF)
        mov   dptr, #_OUTC
        movx  a, @dptr
        rl    a
        mov   r6, a               ; OUTC << 1: TCK and TMS low in a shift state
        mov   a, r5
        jnz   00010$
        ljmp  00020$
00010$:                           ; a full byte, the target stays in the shift state
        mov   a, @r0              ; 1
        mov   r2, a               ; 1
        SHIFT_BIT
        SHIFT_BIT
        SHIFT_BIT
        SHIFT_BIT
        SHIFT_BIT
        SHIFT_BIT
        SHIFT_BIT
        SHIFT_BIT
        dec   r0                  ; 1
        mov   a, r2               ; 1
        mov   @r0, a              ; 1  the captured byte
        dec   r0                  ; 1  the pair before
        djnz  r5, 00010$          ; 3  (the loop is 128 bytes, as far back as DJNZ reaches)
00020$:                           ; the final byte (R4 = 1..8 bits)
        mov   a, @r0
        mov   r2, a
        sjmp  00022$
00021$:
        SHIFT_BIT
00022$:
        djnz  r4, 00021$          ; 3
        mov   a, r6
        orl   a, #(BOARD_TMS << 1)
        mov   r6, a               ; TMS high: the final bit leaves the shift state
        SHIFT_BIT
        mov   a, r3               ; the R3 bits gathered sit at the top of R2
        cpl   a
        add   a, #9               ; A = 8 - R3
        jz    00030$
        mov   r4, a
        mov   a, r2
00025$:
        clr   c                   ; 1
        rrc   a                   ; 1
        djnz  r4, 00025$          ; 3
        mov   r2, a
00030$:
        dec   r0
        mov   a, r2
        mov   @r0, a
        ret
    __endasm;
    /* clang-format on */
}
