// The stand-in for kernel32 on systems other than Windows: how its device
// paths reach a board. The board comes from KODRIK_BOARD, read at the first
// call that needs it (board_backend.h):
//   unset            real boards through libusb (libusb_bus.h) where the build
//                    has it; without it no device opens
//   NAME[...]        a board the program registered under NAME, e.g. kodrik's
//                    virtual board (virtual, virtual:chip.jed)
// Tests hand the stand-in a bus of their own instead.
#ifndef KODRIK_PLATFORM_STANDIN_H
#define KODRIK_PLATFORM_STANDIN_H

#include "platform/usb_bus.h"

namespace kodrik {

// Makes the stand-in use the given bus (not owned) from now on, closing every
// handle open so far; nullptr goes back to the KODRIK_BOARD choice.
void standin_use_bus(usb_bus* bus);

// Finishes the board KODRIK_BOARD chose (board_backend::finish): nullptr when
// there is none or it saved what it keeps, else its message line.
const char* standin_finish_board();

}  // namespace kodrik

#endif
