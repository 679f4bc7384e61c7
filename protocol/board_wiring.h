/*
 * How the controller's port C reaches the CPLD's JTAG pins. The firmware
 * drives them; the virtual board wires its chip model to the same bits.
 * A pin the firmware does not drive floats: TCK reads low, TDI and TMS high
 * (the chip's pull-ups).
 */
#ifndef KODRIK_PROTOCOL_BOARD_WIRING_H
#define KODRIK_PROTOCOL_BOARD_WIRING_H

/* Bit numbers, for the code that moves single bits (acc.N, mov c). */
#define BOARD_TDI_BIT 7 /* output */
#define BOARD_TCK_BIT 6 /* output; rests low, the chip samples on the rising edge */
#define BOARD_TDO_BIT 5 /* input */
#define BOARD_TMS_BIT 4 /* output */

/* Masks of the 8-bit port. The & 0xFF keeps SDCC from taking 1 << 7 for an
 * overflow when it is stored in a port register. */
#define BOARD_PORT_BIT(bit) ((1 << (bit)) & 0xFF)
#define BOARD_TDI           BOARD_PORT_BIT(BOARD_TDI_BIT)
#define BOARD_TCK           BOARD_PORT_BIT(BOARD_TCK_BIT)
#define BOARD_TDO           BOARD_PORT_BIT(BOARD_TDO_BIT)
#define BOARD_TMS           BOARD_PORT_BIT(BOARD_TMS_BIT)

#endif /* KODRIK_PROTOCOL_BOARD_WIRING_H */
