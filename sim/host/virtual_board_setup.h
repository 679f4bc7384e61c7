// KODRIK_VBOARD_SETUP: the power-up state or faults a test asks of the
// virtual board, as a comma-separated list:
//   bare              a controller without firmware (the core's default device)
//   answering         a firmware whose strings read "WRFW" and "XXXX"
//   refuse-halt       the controller stalls the request that halts its 8051
//   never-back        the board leaves the bus for good after the next load
//   stuck-fuse=N:V    the chip's fuse N is stuck at V (0 or 1)
//   unplug-after=N    the board is unplugged after N more TCK pulses
//   idcode=H          the chip answers IDCODE H (eight hex digits)
#ifndef KODRIK_SIM_HOST_VIRTUAL_BOARD_SETUP_H
#define KODRIK_SIM_HOST_VIRTUAL_BOARD_SETUP_H

#include "board.h"
#include "virtual_board_bus.h"

// Applies every item of setup (null or empty: none) to a board not yet
// powered up. *booted is set when an item chose what the controller runs, so
// the board's own firmware must not be booted. False, with a message on
// standard error, at the first item not known.
bool apply_virtual_board_setup(const char* setup, vboard::Board& board, virtual_board_bus& bus,
                               bool* booted);

#endif
