/*
 * The JTAG engine: four port C pins driven by software (which bit is which:
 * protocol/board_wiring.h). The routines read OUTC once and then write whole
 * values, so the other port C bits keep the levels they had.
 */
#ifndef FIRMWARE_JTAG_H
#define FIRMWARE_JTAG_H

#include "protocol/bytecode.h"

/* Scan operands are kept as pairs of bytes: the TDO byte captured while a
 * TDI byte was shifted, then that TDI byte (or an expected byte, then its
 * mask), in
 * stream order: the first pair holds the most significant bits and the last
 * is shifted first. One pointer then reaches both bytes of a pair. */
#define PAIR_BYTES (2 * BYTECODE_MAX_VECTOR_BYTES)

/* Makes TDI, TCK and TMS outputs (TDO and bits 0-3 stay inputs). */
void jtag_port_setup(void);

/* TAP walks; each clocks TMS as named, TCK ending low. */
void tap_idle_to_shift_ir(void);    /* 1 1 0 0 */
void tap_idle_to_shift_dr(void);    /* 1 0 0 */
void tap_exit1_to_idle(void);       /* 1 0: Update, Run-Test/Idle */
void tap_exit1_retry_to_idle(void); /* 0 1 0 1 1 0: through Pause-DR and Shift-DR */
void tap_reset_to_idle(void);       /* 1 1 1 1 1 0: Test-Logic-Reset, Run-Test/Idle */

/* Shifts `bits` bits (1 to 96) through the current shift state from the
 * pairs whose last TDI byte is at `last_tdi`, last pair first and each TDI
 * byte from bit 0 up, raising TMS for the final bit so the TAP leaves the
 * shift state. The TDO bits read before each rising edge go into the pair's
 * captured byte, which ends up holding what the target shifted out;
 * positions beyond the shifted bits read 0. */
void jtag_shift(__idata unsigned char *last_tdi, unsigned char bits);

/* Stays put for `units` passes of 96 machine cycles (16.0 us) each. */
void jtag_wait(unsigned int units);

#endif
