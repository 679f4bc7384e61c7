// The chip's array as 1,620 ISP words, in the order of the JEDEC file's fuse
// lines: row by row, in each row the nine wide columns then the six narrow
// ones. Byte f of a word holds function block f; a narrow column stores only
// bits 0-5 of each byte.
#ifndef KODRIK_JEDEC_ISP_WORDS_H
#define KODRIK_JEDEC_ISP_WORDS_H

#include <array>
#include <cstdint>

#include "jedec/fuse_line.h"

namespace kodrik {

constexpr int isp_word_count = fuse_lines_per_map;
constexpr int isp_columns = fuse_lines_per_row;

using isp_words = std::array<std::uint32_t, isp_word_count>;

// The chip's address of the word at `index` (row 32 apart, five columns to a
// group of eight addresses): 32*row + 8*(column/5) + column%5.
constexpr unsigned isp_address(int index) {
  const int row = index / isp_columns;
  const int column = index % isp_columns;
  return unsigned(32 * row + 8 * (column / 5) + column % 5);
}

}  // namespace kodrik

#endif
