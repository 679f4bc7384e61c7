// What each attached board is running, asked the way the firmware bootstrap
// asks (string descriptors 1 and 2) but without loading anything, so that a
// user can tell the boards apart before choosing one with --board.
#ifndef KODRIK_USB_BOARD_LISTING_H
#define KODRIK_USB_BOARD_LISTING_H

#include <array>

namespace kodrik {

enum class board_firmware {
  kept,    // answers as the bootstrap expects: a write uses it as it is
  kodrik,  // kodrik's own firmware, which the bootstrap loads afresh anyway
  other,   // some other firmware: a write loads kodrik's over it
  silent,  // no string descriptors (a bare controller): a write cannot use it
};

// Room for the longest text a string descriptor reply can carry, and its end.
constexpr int board_text_size = 65;
constexpr int max_listed_boards = 16;

struct listed_board {
  board_firmware firmware = board_firmware::silent;
  // The two texts as read, unprintable bytes shown as '?'; empty when silent.
  std::array<char, board_text_size> manufacturer{};
  std::array<char, board_text_size> product{};
};

struct board_listing {
  int count = 0;
  std::array<listed_board, max_listed_boards> boards{};
};

// Opens board 0, 1, ... in the driver's order until one does not open (the
// driver numbers its boards without gaps), reads each one's texts and closes
// it again.
board_listing look_at_boards();

}  // namespace kodrik

#endif
