/*
 * Opens each board in the driver's order, reads its string descriptors 1 and 2 into a
 * listed_board, classifies its firmware from the raw texts, then masks unprintable bytes for
 * display.
 */
#include "usb/board_listing.h"

#include "protocol/board_usb.h"
#include "usb/driver_ops.h"

#include <cstring>

namespace kodrik {

namespace {

// Texts from a board end up on the console: control bytes would garble it.
void make_printable(std::array<char, board_text_size>& text) {
  for (char& c : text) {
    if (c == '\0') break;
    // Where char is signed, bytes of 0x80 and above are negative and are caught by c < ' ';
    // otherwise c > '~' catches them.
    if (c < ' ' || c > '~') c = '?';
  }
}

board_firmware firmware_named(const char* manufacturer, const char* product) {
  // This is called before make_printable, so the comparison sees the texts exactly as read.
  if (std::strcmp(manufacturer, board_manufacturer_text) != 0) return board_firmware::other;
  if (std::strcmp(product, board_kept_product_text) == 0) return board_firmware::kept;
  if (std::strcmp(product, board_product_text) == 0) return board_firmware::kodrik;
  return board_firmware::other;
}

listed_board look_at(HANDLE* handle) {
  listed_board board;
  if (read_string_descriptor(handle, 1, board.manufacturer.data()) != 0 ||
      read_string_descriptor(handle, 2, board.product.data()) != 0)
    return listed_board{};
  board.firmware = firmware_named(board.manufacturer.data(), board.product.data());
  make_printable(board.manufacturer);
  make_printable(board.product);
  return board;
}

}  // namespace

board_listing look_at_boards() {
  board_listing listing;
  for (int index = 0; index < max_listed_boards; ++index) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // The first index that fails to open ends the listing, and count stays at the number of boards
    // opened.
    if (open_device(index, &handle) != 0) break;
    listing.boards[static_cast<std::size_t>(index)] = look_at(&handle);
    close_device(&handle);
    listing.count = index + 1;
  }
  return listing;
}

}  // namespace kodrik
