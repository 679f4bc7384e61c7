// The XC9572XL fuse array: 108 rows of 15 words of 32 bits, one byte per
// function block. Columns 0-8 are wide (8 bits per block), columns 9-14 are
// narrow (bits 0-5 per block exist; bits 6 and 7 always read 0).
//
// Three ways to name a fuse, all converted here:
//   - row and column (the ISP word) plus a bit of the 32-bit word;
//   - the ISP address: 32 * row + 8 * (col / 5) + col % 5;
//   - the JEDEC fuse number: 432 * row + 32 * col + 8 * block + bit for wide
//     columns, 432 * row + 288 + 24 * (col - 9) + 6 * block + bit for narrow.
//
// Erased cells read 0, programmed cells 1. A stuck cell (fault injection)
// reads its stuck value whatever is stored into it.
#ifndef KODRIK_SIM_XC9572XL_FUSE_ARRAY_H
#define KODRIK_SIM_XC9572XL_FUSE_ARRAY_H

#include <array>
#include <cstdint>

namespace xc9572xl {

constexpr int fuse_rows = 108;
constexpr int fuse_columns = 15;
constexpr int wide_columns = 9;
constexpr int fuse_words = fuse_rows * fuse_columns;  // 1620
constexpr int fuse_count = 46656;
constexpr int fuses_per_row = 432;
constexpr uint32_t narrow_word_mask = 0x3f3f3f3fu;

// Bits of a column's word that exist on the chip.
constexpr uint32_t column_mask(int col) {
  return col < wide_columns ? 0xffffffffu : narrow_word_mask;
}

// Offset of a column's word within its row's 32 ISP addresses.
int column_address_offset(int col);

// ISP address of a word.
uint16_t word_address(int row, int col);

struct WordPosition {
  int row;
  int col;
};

// Row and column of an ISP address; false for addresses outside the 1620
// words (unused offsets, rows past 107, any of the top 4 bits set).
bool decode_word_address(uint16_t address, WordPosition* position);

struct FusePosition {
  int row;
  int col;
  int word_bit;  // 8 * block + bit within the block's byte
};

// Word and bit of a JEDEC fuse number (0 .. 46655); false when out of range.
bool locate_fuse(int fuse, FusePosition* position);

// JEDEC fuse number of an existing word bit; -1 for a bit the column lacks.
int fuse_number(int row, int col, int word_bit);

class FuseArray {
 public:
  FuseArray() = default;

  uint32_t word(int row, int col) const { return words_[index(row, col)]; }
  // Stores a word as the cells allow: unimplemented bits drop, stuck cells
  // keep their stuck value.
  void set_word(int row, int col, uint32_t value);
  // Programming can only set cells.
  void program_word(int row, int col, uint32_t value);
  void erase_all();

  bool fuse(int fuse) const;
  void set_fuse(int fuse, bool value);

  // Fault injection: the cell of this fuse reads `value` from now on.
  void set_stuck_fuse(int fuse, bool value);
  void clear_stuck_fuses();

  bool operator==(const FuseArray& other) const { return words_ == other.words_; }
  bool operator!=(const FuseArray& other) const { return !(*this == other); }

 private:
  static int index(int row, int col) { return row * fuse_columns + col; }
  uint32_t apply_stuck(int i, uint32_t value) const {
    return (value & ~stuck_mask_[i]) | (stuck_value_[i] & stuck_mask_[i]);
  }

  std::array<uint32_t, fuse_words> words_{};
  std::array<uint32_t, fuse_words> stuck_mask_{};
  std::array<uint32_t, fuse_words> stuck_value_{};
};

}  // namespace xc9572xl

#endif
