// Chooses the board behind the stand-in's device paths from KODRIK_BOARD.
#include "platform/standin.h"

#include <cstdio>

std::unique_ptr<board_backend> select_board_backend(const char* setting) {
  // Unset: the platform's real driver. No real-board bus exists on this
  // platform yet, so no device path opens.
  if (setting == nullptr || *setting == '\0') return nullptr;
  std::fprintf(stderr, "kodrik: KODRIK_BOARD=%s names no known board\n", setting);
  return nullptr;
}
