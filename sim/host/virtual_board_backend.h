// The virtual board behind KODRIK_BOARD=virtual[:chip.jed]: a board in this
// process whose controller boots the system's firmware as a board with an
// EEPROM would, reached through virtual_board_bus. With a chip file the
// chip's fuse array is read from it when it exists (else the chip starts
// erased) and written back to it when the run is finished (board_backend::
// finish, or at destruction after a run that ended early), through a
// temporary file renamed into place. A chip file that exists but cannot be
// read or parsed, is not a regular file, is over 4 MB or is the design file
// stops the board from being made and is left alone; so does a refused
// setup, after which the chip file is not written either. A failed write
// back gives "Can't write <chip> file." as finish's message.
// KODRIK_VBOARD_SETUP (virtual_board_setup.h) chooses another power-up state
// or a fault, and KODRIK_VBOARD_REPORT (virtual_board_report.h) a file for
// the run's figures.
#ifndef KODRIK_SIM_HOST_VIRTUAL_BOARD_BACKEND_H
#define KODRIK_SIM_HOST_VIRTUAL_BOARD_BACKEND_H

#include "platform/board_backend.h"

#include <memory>

// The backend for the part of KODRIK_BOARD after "virtual" ("" or ":chip.jed")
// and the given setup and report settings and the run's design file (any may
// be null); nullptr, with a message on standard error, when the settings
// cannot be followed.
std::unique_ptr<kodrik::board_backend> make_virtual_board_backend(
    const char* chip_setting, const char* setup, const char* report_path,
    const char* design_path = nullptr);

// The same with the setup and report settings taken from the environment:
// what a program registers under "virtual" (board_backend.h).
std::unique_ptr<kodrik::board_backend> virtual_board_from_environment(
    const char* chip_setting, const char* design_path = nullptr);

#endif
