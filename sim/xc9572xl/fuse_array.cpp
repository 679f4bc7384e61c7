/*
 * Converts between the three ways of naming a fuse and stores the array with fault injection. Each
 * row has 32 ISP address offsets, of which only 15 hold words. JEDEC numbers pack each row's 432
 * fuses as nine 32-bit wide words followed by six narrow words of 24 fuses each. Writes go through
 * set_word, which drops bits the column lacks and forces stuck cells, so program_word, erase_all
 * and set_fuse keep those rules.
 */
#include "fuse_array.h"

namespace xc9572xl {

namespace {

// Offsets 5-7, 13-15 and 21-31 of each row hold no word.
constexpr std::array<int, fuse_columns> column_offsets{0,  1,  2,  3,  4,  8,  9, 10,
                                                       11, 12, 16, 17, 18, 19, 20};
constexpr int narrow_fuses_per_row_start = wide_columns * 32;  // 288
constexpr int address_row_shift = 5;

// Linear search over the 15 offsets; returns -1 for an offset that holds no word.
int column_of_offset(int offset) {
  for (int col = 0; col < fuse_columns; col++) {
    if (column_offsets[col] == offset) return col;
  }
  return -1;
}

bool word_bit_exists(int col, int word_bit) {
  return word_bit >= 0 && word_bit < 32 && ((column_mask(col) >> word_bit) & 1u);
}

}  // namespace

int column_address_offset(int col) { return column_offsets[col]; }

uint16_t word_address(int row, int col) {
  return static_cast<uint16_t>((row << address_row_shift) + column_offsets[col]);
}

bool decode_word_address(uint16_t address, WordPosition* position) {
  int row = address >> address_row_shift;
  int col = column_of_offset(address & 0x1f);
  if (row >= fuse_rows || col < 0) return false;
  position->row = row;
  position->col = col;
  return true;
}

// Narrow example: fuse 300 is row 0 with narrow offset 12, so column 9 and word bit 8*(12/6)+0 =
// 16, which is block 2, bit 0.
bool locate_fuse(int fuse, FusePosition* position) {
  if (fuse < 0 || fuse >= fuse_count) return false;
  int row = fuse / fuses_per_row;
  int offset = fuse % fuses_per_row;
  if (offset < narrow_fuses_per_row_start) {
    *position = {row, offset / 32, offset % 32};
  } else {
    int narrow = offset - narrow_fuses_per_row_start;
    int in_line = narrow % 24;
    *position = {row, wide_columns + narrow / 24, 8 * (in_line / 6) + in_line % 6};
  }
  return true;
}

// Inverse of locate_fuse for bits that exist. For example, row 0, column 9, word bit 16 gives 288
// + 0 + 6*2 + 0 = 300.
int fuse_number(int row, int col, int word_bit) {
  if (row < 0 || row >= fuse_rows || col < 0 || col >= fuse_columns ||
      !word_bit_exists(col, word_bit))
    return -1;
  int base = row * fuses_per_row;
  if (col < wide_columns) return base + 32 * col + word_bit;
  int block = word_bit / 8;
  return base + narrow_fuses_per_row_start + 24 * (col - wide_columns) + 6 * block + word_bit % 8;
}

// index does no bounds check, so row must be 0-107 and col 0-14.
void FuseArray::set_word(int row, int col, uint32_t value) {
  int i = index(row, col);
  words_[i] = apply_stuck(i, value & column_mask(col));
}

// ORs the value into the present word: programming can set cells but never clears one.
void FuseArray::program_word(int row, int col, uint32_t value) {
  set_word(row, col, word(row, col) | value);
}

void FuseArray::erase_all() {
  for (int row = 0; row < fuse_rows; row++) {
    for (int col = 0; col < fuse_columns; col++) set_word(row, col, 0);
  }
}

bool FuseArray::fuse(int fuse) const {
  FusePosition p{};
  if (!locate_fuse(fuse, &p)) return false;
  return (word(p.row, p.col) >> p.word_bit) & 1u;
}

void FuseArray::set_fuse(int fuse, bool value) {
  FusePosition p{};
  if (!locate_fuse(fuse, &p)) return;
  uint32_t bit = 1u << p.word_bit;
  uint32_t w = word(p.row, p.col);
  set_word(p.row, p.col, value ? (w | bit) : (w & ~bit));
}

// The stored word is rewritten at once, so reads see the stuck value immediately.
void FuseArray::set_stuck_fuse(int fuse, bool value) {
  FusePosition p{};
  if (!locate_fuse(fuse, &p)) return;
  int i = index(p.row, p.col);
  uint32_t bit = 1u << p.word_bit;
  stuck_mask_[i] |= bit;
  stuck_value_[i] = value ? (stuck_value_[i] | bit) : (stuck_value_[i] & ~bit);
  words_[i] = apply_stuck(i, words_[i]);
}

// Only removes the forcing; words keep the stuck values they were given until they are rewritten.
void FuseArray::clear_stuck_fuses() {
  stuck_mask_.fill(0);
  stuck_value_.fill(0);
}

}  // namespace xc9572xl
