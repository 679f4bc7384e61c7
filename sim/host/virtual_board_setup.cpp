#include "virtual_board_setup.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace {

// Follows one setup item; false for an item it does not know.
bool apply_setup_item(vboard::Board& board, virtual_board_bus& bus, const std::string& item,
                      bool& booted) {
  unsigned long a = 0;
  unsigned long b = 0;
  if (item == "bare") {
    booted = true;  // nothing booted: the core's default device
  } else if (item == "answering") {
    board.boot_answering_firmware();
    booted = true;
  } else if (item == "refuse-halt") {
    bus.refuse_cpu_halt();
  } else if (item == "never-back") {
    board.fail_after_next_load();
  } else if (std::sscanf(item.c_str(), "stuck-fuse=%lu:%lu", &a, &b) == 2 &&
             a < static_cast<unsigned long>(xc9572xl::fuse_count) && b <= 1) {
    board.chip().fuses().set_stuck_fuse(static_cast<int>(a), b == 1);
  } else if (std::sscanf(item.c_str(), "unplug-after=%lu", &a) == 1) {
    board.unplug_after_tck_pulses(a);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool apply_virtual_board_setup(const char* setup, vboard::Board& board, virtual_board_bus& bus,
                               bool* booted) {
  std::stringstream items(setup ? setup : "");
  for (std::string item; std::getline(items, item, ',');) {
    if (item.empty()) continue;
    if (!apply_setup_item(board, bus, item, *booted)) {
      std::fprintf(stderr, "kodrik: KODRIK_VBOARD_SETUP item %s is not known\n", item.c_str());
      return false;
    }
  }
  return true;
}
