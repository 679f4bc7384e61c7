/*
 * The byte-code player: takes the stream from EP2 OUT one record per turn,
 * plays it on the JTAG pins, and at the end record sends one status packet
 * on EP1 IN (1: every check passed, 2: a check failed).
 */
#ifndef FIRMWARE_PLAYER_H
#define FIRMWARE_PLAYER_H

/* Brings the player to its start state and the TAP to Run-Test/Idle. */
void player_reset(void);

/* Executes one record if a stream packet is waiting on EP2 OUT. */
void player_turn(void);

#endif
