// The boards the kodrik program can name in KODRIK_BOARD besides the
// platform's real driver. On Windows the real EZ-USB driver is the only way
// to a board, so there is nothing to register.
#ifndef KODRIK_APP_BOARD_BACKENDS_H
#define KODRIK_APP_BOARD_BACKENDS_H

namespace kodrik {

#ifdef _WIN32
inline void register_board_backends(const char*) {}
inline const char* finish_board_backend() { return nullptr; }
#else
// Registers the virtual board under "virtual"; call before the first device
// call. `design_path` (null: none) is the run's JEDEC file, which the virtual
// board refuses to use as its chip file.
void register_board_backends(const char* design_path);
// Lets the board the run used save what it keeps (the virtual board's chip
// file) before the verdict is given: nullptr, or the message line of what
// failed.
const char* finish_board_backend();
#endif

}  // namespace kodrik

#endif
