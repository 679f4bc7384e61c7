/*
 * The byte-code stream as the player reads it: a copy of the last EP2 OUT
 * packet in internal RAM, read from `stream_at` on. The endpoint buffer goes
 * back to the USB side as soon as it is copied, so the host can fill it while
 * the player works.
 *
 * SDCC keeps values in registers across a call to a function of the same
 * file whose registers it believes it knows; these hand-written routines use
 * registers it cannot see, so only other files call them.
 */
#ifndef FIRMWARE_STREAM_H
#define FIRMWARE_STREAM_H

#include "protocol/bytecode.h"

extern __idata unsigned char packet_copy[BYTECODE_PACKET_BYTES];
/* Internal-RAM address of the next unread byte of packet_copy; one past its
 * end when every byte has been read. */
extern unsigned char stream_at;

/* True when EP2 OUT holds a packet the player has not taken. A zero-length
 * packet carries no stream bytes: it is handed back at once, so that it cannot
 * hold up the packets behind it. */
unsigned char packet_waiting(void);

/* Marks the copy as read to its end, so the next byte comes from a new packet. */
void stream_restart(void);

/* Waits for the next packet (serving control requests meanwhile) and copies
 * it; stream_at then points at its first byte. */
void stream_take_packet(void);

/* The next stream byte; waits for the next packet (serving control requests
 * meanwhile) when the copy is used up. */
unsigned char stream_byte(void);

/* Reads `count` stream bytes into every second byte from `at` on. */
void stream_load_pairs(__idata unsigned char *at, unsigned char count);

#endif
