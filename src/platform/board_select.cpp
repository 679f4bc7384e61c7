// Chooses the board behind the stand-in's device paths from KODRIK_BOARD.
#include "platform/standin.h"
#include "platform/virtual_board_backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef KODRIK_HAVE_LIBUSB
#include "platform/libusb_bus.h"
#endif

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
  constexpr char virtual_name[] = "virtual";
  if (std::strncmp(setting, virtual_name, sizeof virtual_name - 1) == 0)
    return make_virtual_board_backend(setting + sizeof virtual_name - 1,
                                      std::getenv("KODRIK_VBOARD_SETUP"),
                                      std::getenv("KODRIK_VBOARD_REPORT"));
  std::fprintf(stderr, "kodrik: KODRIK_BOARD=%s names no known board\n", setting);
  return nullptr;
}
