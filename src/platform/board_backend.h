// The boards the stand-in can reach, chosen by name from KODRIK_BOARD. The
// platform knows only its real driver (libusb, used when KODRIK_BOARD is
// unset); every other board is registered by the program that links it, so
// that this library never depends on how such a board is made.
#ifndef KODRIK_PLATFORM_BOARD_BACKEND_H
#define KODRIK_PLATFORM_BOARD_BACKEND_H

#include "platform/usb_bus.h"

#include <memory>

namespace kodrik {

// A board the stand-in reaches: its bus, and whatever must be saved when the
// run ends.
class board_backend {
 public:
  virtual ~board_backend() = default;
  virtual usb_bus& bus() = 0;
  // Saves what the board keeps beyond the run (a virtual board's chip file)
  // while the program can still report it: nullptr, or the message line of
  // what failed. A board that is not finished saves at destruction, where a
  // failure can only be shown.
  virtual const char* finish() { return nullptr; }
};

// Makes the backend for the part of KODRIK_BOARD after the board's name ("" or
// e.g. ":chip.jed"); nullptr, with a message on standard error, when that
// part cannot be followed.
using board_backend_factory = std::unique_ptr<board_backend> (*)(const char* after_name);

// At most this many named boards; a program registers a handful.
constexpr int max_board_backends = 4;

// Names a board for KODRIK_BOARD: a setting that starts with name is handed,
// minus the name, to factory (name is kept, not copied: a literal). Registering
// a name again replaces its factory. False when the table is full.
bool register_board_backend(const char* name, board_backend_factory factory);

// The backend for a KODRIK_BOARD setting; nullptr when it names no board we
// can reach (unset without libusb, or unknown, which is reported on standard
// error).
std::unique_ptr<board_backend> select_board_backend(const char* setting);

}  // namespace kodrik

#endif
