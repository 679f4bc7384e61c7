// The virtual board behind KODRIK_BOARD=virtual[:chip.jed]: a board in this
// process whose controller boots the system's firmware as a board with an
// EEPROM would, reached through virtual_board_bus. With a chip file the
// chip's fuse array is read from it when it exists (else the chip starts
// erased) and written back to it when the run ends. With
// KODRIK_VBOARD_REPORT=file.json the run's figures are written there as one
// JSON object when the run ends.
//
// For tests, KODRIK_VBOARD_SETUP chooses another power-up state or a fault,
// as a comma-separated list:
//   bare              a controller without firmware (the core's default device)
//   answering         a firmware whose strings read "WRFW" and "XXXX"
//   refuse-halt       the controller stalls the request that halts its 8051
//   never-back        the board leaves the bus for good after the next load
//   stuck-fuse=N:V    the chip's fuse N is stuck at V (0 or 1)
//   unplug-after=N    the board is unplugged after N more TCK pulses
#ifndef KODRIK_PLATFORM_VIRTUAL_BOARD_BACKEND_H
#define KODRIK_PLATFORM_VIRTUAL_BOARD_BACKEND_H

#include "platform/standin.h"

#include <memory>

// The backend for the part of KODRIK_BOARD after "virtual" ("" or ":chip.jed")
// and the given setup and report settings (either may be null); nullptr, with
// a message on standard error, when the settings cannot be followed.
std::unique_ptr<board_backend> make_virtual_board_backend(const char* chip_setting,
                                                          const char* setup,
                                                          const char* report_path);

// The run-test waits (in units) that govern the data scans of a byte-code
// stream: the largest, and their sum over all scans (retries not counted).
struct scan_waits {
  unsigned largest = 0;
  unsigned long long total = 0;
};
scan_waits stream_scan_waits(const unsigned char* stream, std::size_t length);

#endif
