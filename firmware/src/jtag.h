/*
 * The JTAG engine: four port C pins driven by software (which bit is which:
 * protocol/board_wiring.h).
 * Every pin change is a read-modify-write of OUTC, so the other port C bits
 * are left alone.
 */
#ifndef FIRMWARE_JTAG_H
#define FIRMWARE_JTAG_H

#include "protocol/bytecode.h"

/* A scan operand: the number of data bytes loaded, then the bytes in stream
 * order (the first holds the most significant bits, the last is shifted
 * first). */
struct vector {
    unsigned char length;
    unsigned char bytes[BYTECODE_MAX_VECTOR_BYTES];
};

/* Makes TDI, TCK and TMS outputs (TDO and bits 0-3 stay inputs). */
void jtag_port_setup(void);

/* Clocks `count` TAP steps; TMS for step i is bit i of `tms_bits`. */
void jtag_walk(unsigned char tms_bits, unsigned char count);

/* Number of bits the next jtag_shift moves, 1 to 8 x the vector's length. */
extern unsigned char jtag_shift_bits;

/* Shifts jtag_shift_bits bits of `v` through the current shift state, last
 * byte first and each byte from bit 0 up, raising TMS for the final bit so
 * the TAP leaves the shift state. The TDO bit read before each rising edge
 * replaces the TDI bit it goes with, so `v` ends up holding what the target
 * shifted out; positions beyond the shifted bits read 0. */
void jtag_shift(__idata struct vector *v);

/* Stays put for `units` passes of 97 machine cycles (16.2 us) each. */
void jtag_wait(unsigned int units);

#endif
