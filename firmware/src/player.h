/*
 * The byte-code player: takes the stream from EP2 OUT record by record,
 * plays it on the JTAG pins, sends what the capture records gathered on EP2
 * IN at each XFLUSH, and at the end record sends one status packet on EP1 IN
 * (1: every check passed, 2: a check failed).
 */
#ifndef FIRMWARE_PLAYER_H
#define FIRMWARE_PLAYER_H

/* Brings the player to its start state and the TAP to Run-Test/Idle. */
void player_reset(void);

/* Plays records while a further stream packet waits on EP2 OUT and no SETUP
 * or suspend does; returns when one of those stops it or the status is sent. */
void player_turn(void);

#endif
