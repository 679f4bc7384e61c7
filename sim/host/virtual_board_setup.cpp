#include "virtual_board_setup.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

namespace {

// Reads the whole of `text` as a number of 1 to max_digits digits in `base`
// (no sign, no prefix, nothing after it); false otherwise.
bool read_digits(const std::string& text, int base, std::size_t max_digits, unsigned long* value) {
  if (text.empty() || text.size() > max_digits) return false;
  const char* const end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, *value, base);
  return read.ec == std::errc{} && read.ptr == end;
}

// A decimal count of at most nine digits.
bool read_count(const std::string& text, unsigned long* value) {
  return read_digits(text, 10, 9, value);
}

// "<prefix><n>" with n a whole count; false for anything else.
bool read_item_count(const std::string& item, const char* prefix, unsigned long* value) {
  const std::string start(prefix);
  return item.compare(0, start.size(), start) == 0 && read_count(item.substr(start.size()), value);
}

// "stuck-fuse=N:V" with N a fuse number and V 0 or 1.
bool read_stuck_fuse(const std::string& item, unsigned long* fuse, unsigned long* value) {
  const std::string start = "stuck-fuse=";
  const std::size_t colon = item.find(':');
  return item.compare(0, start.size(), start) == 0 && colon != std::string::npos &&
         read_count(item.substr(start.size(), colon - start.size()), fuse) &&
         read_count(item.substr(colon + 1), value) &&
         *fuse < static_cast<unsigned long>(xc9572xl::fuse_count) && *value <= 1;
}

// "idcode=H" with H exactly eight hex digits.
bool read_idcode(const std::string& item, unsigned long* idcode) {
  const std::string start = "idcode=";
  return item.compare(0, start.size(), start) == 0 && item.size() == start.size() + 8 &&
         read_digits(item.substr(start.size()), 16, 8, idcode);
}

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
  } else if (read_stuck_fuse(item, &a, &b)) {
    board.chip().fuses().set_stuck_fuse(static_cast<int>(a), b == 1);
  } else if (read_idcode(item, &a)) {
    board.chip().set_idcode(static_cast<std::uint32_t>(a));
  } else if (read_item_count(item, "unplug-after=", &a) && a > 0) {
    // Zero pulses would unplug the board before the run has begun.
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
