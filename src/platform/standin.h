// The stand-in for kernel32 on systems other than Windows: how its device
// paths reach a board. The board comes from KODRIK_BOARD, read at the first
// call that needs it:
//   unset            real boards through libusb (libusb_bus.h) where the build
//                    has it; without it no device opens
//   virtual          a fresh virtual board in this process
//   virtual:chip.jed the same, with the chip's fuse array kept in chip.jed
// Tests hand the stand-in a bus of their own instead.
#ifndef KODRIK_PLATFORM_STANDIN_H
#define KODRIK_PLATFORM_STANDIN_H

#include "platform/usb_bus.h"

#include <memory>

// A board the stand-in reaches: its bus, and whatever must be saved when the
// run ends (done by the destructor, which runs at process exit).
class board_backend {
 public:
  virtual ~board_backend() = default;
  virtual usb_bus& bus() = 0;
};

// The backend for a KODRIK_BOARD setting; nullptr when it names no board we
// can reach (unset, or unknown, which is reported on standard error).
std::unique_ptr<board_backend> select_board_backend(const char* setting);

// Makes the stand-in use the given bus (not owned) from now on, closing every
// handle open so far; nullptr goes back to the KODRIK_BOARD choice.
void standin_use_bus(usb_bus* bus);

#endif
