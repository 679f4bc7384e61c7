// Chooses the board behind the stand-in's device paths from KODRIK_BOARD.
#include "platform/board_backend.h"

#include <array>
#include <cstdio>
#include <cstring>

#ifdef KODRIK_HAVE_LIBUSB
#include "platform/libusb_bus.h"
#endif

namespace kodrik {

namespace {

struct named_board {
  const char* name = nullptr;
  board_backend_factory factory = nullptr;
};

std::array<named_board, max_board_backends>& named_boards() {
  static std::array<named_board, max_board_backends> boards;
  return boards;
}

}  // namespace

bool register_board_backend(const char* name, board_backend_factory factory) {
  for (named_board& board : named_boards()) {
    if (board.name == nullptr || std::strcmp(board.name, name) == 0) {
      board.name = name;
      board.factory = factory;
      return true;
    }
  }
  return false;
}

std::unique_ptr<board_backend> select_board_backend(const char* setting) {
  // Unset: the platform's real driver, which is libusb where the build has
  // it; without it no device path opens.
  if (setting == nullptr || *setting == '\0') {
#ifdef KODRIK_HAVE_LIBUSB
    return make_libusb_backend();
#else
    return nullptr;
#endif
  }
  for (const named_board& board : named_boards()) {
    if (board.name == nullptr) break;
    const std::size_t length = std::strlen(board.name);
    if (std::strncmp(setting, board.name, length) == 0) return board.factory(setting + length);
  }
  std::fprintf(stderr, "kodrik: KODRIK_BOARD=%s names no known board\n", setting);
  return nullptr;
}

}  // namespace kodrik
