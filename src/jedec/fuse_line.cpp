#include "jedec/fuse_line.h"

#include <array>
#include <cstring>

namespace kodrik {

namespace {

// Each column's offset within a row, in units of the address value.
constexpr std::array<unsigned char, wide_columns> wide_offsets = {0x00, 0x04, 0x08, 0x0c, 0x10,
                                                                  0x20, 0x24, 0x28, 0x2c};
constexpr std::array<unsigned char, narrow_columns> narrow_offsets = {0x30, 0x40, 0x44,
                                                                      0x48, 0x4c, 0x50};

// Where each character of the 32-character bit string comes from: a line
// position, or a constant character when the position is negative.
constexpr int zero_bit = -1;     // the character '0'
constexpr int one_bit = -2;      // the character '1'
constexpr int control_bit = -3;  // the caller's control character

struct bit_source {
  int first;  // first line position (or one of the constants above)
  int count;  // characters taken from consecutive positions
};

// Bit string of a wide line: group 4 bits 2-5, group 3 bits 6-7, group 4
// bits 0-1, ... down to group 1 bits 0-1. Group 4 bits 6-7 (positions 42
// and 43) join the address value instead.
constexpr std::array<bit_source, 13> wide_bits = {{{38, 4},
                                                   {33, 2},
                                                   {36, 2},
                                                   {29, 4},
                                                   {24, 2},
                                                   {27, 2},
                                                   {20, 4},
                                                   {15, 2},
                                                   {18, 2},
                                                   {11, 4},
                                                   {one_bit, 1},
                                                   {control_bit, 1},
                                                   {9, 2}}};

// Bit string of a narrow line: the same pattern, with '0' where a wide line
// has bits 6-7 of a group.
constexpr std::array<bit_source, 13> narrow_bits = {{{32, 4},
                                                     {zero_bit, 2},
                                                     {30, 2},
                                                     {25, 4},
                                                     {zero_bit, 2},
                                                     {23, 2},
                                                     {18, 4},
                                                     {zero_bit, 2},
                                                     {16, 2},
                                                     {11, 4},
                                                     {one_bit, 1},
                                                     {control_bit, 1},
                                                     {9, 2}}};

// Last examined position of each layout; the line must reach it.
constexpr int wide_last_position = 43;
constexpr int narrow_last_position = 35;

// Bit characters per group of each layout. The four groups start after
// "L<7 digits> " and are one separator apart.
constexpr int wide_group_size = 8;
constexpr int narrow_group_size = 6;
constexpr int first_group_position = 9;
constexpr int groups_per_line = 4;

bool is_examined(int position, int group_size) {
  int offset = position - first_group_position;
  return offset >= 0 && offset % (group_size + 1) < group_size &&
         offset / (group_size + 1) < groups_per_line;
}

// Every examined position must exist and hold '0' or '1'. Stops at the
// line's terminator, so bytes beyond it are never read.
bool fuse_line_is_valid(const char* line, int last_position, int group_size) {
  for (int position = 0; position <= last_position; ++position) {
    char c = line[position];
    if (c == '\0') return false;
    if (is_examined(position, group_size) && c != '0' && c != '1') return false;
  }
  return true;
}

char source_char(const char* line, const bit_source& source, int index, char control) {
  switch (source.first) {
    case zero_bit:
      return '0';
    case one_bit:
      return '1';
    case control_bit:
      return control;
    default:
      return line[source.first + index];
  }
}

}  // namespace

void bits_to_hex(const char* bits, char* hex) {
  static constexpr char digits[] = "0123456789abcdef";
  while (*bits != '\0') {
    int index = (bits[0] - '0') + 2 * (bits[1] - '0') + 4 * (bits[2] - '0') + 8 * (bits[3] - '0');
    *hex++ = digits[index];
    bits += 4;
  }
  *hex = '\0';
}

int encode_fuse_line(const char* line, fuse_layout layout, int row, int column, char control,
                     fuse_image* image) {
  bool wide = layout == fuse_layout::wide;
  int columns = wide ? wide_columns : narrow_columns;
  if (row < 0 || row >= fuse_rows || column < 0 || column >= columns) return -1;
  if (control != '0' && control != '1') return -1;
  if (!fuse_line_is_valid(line, wide ? wide_last_position : narrow_last_position,
                          wide ? wide_group_size : narrow_group_size))
    return -1;

  char bits[33];
  int length = 0;
  for (const bit_source& source : wide ? wide_bits : narrow_bits)
    for (int i = 0; i < source.count; ++i) bits[length++] = source_char(line, source, i, control);
  bits[length] = '\0';
  bits_to_hex(bits, image->data);

  unsigned extra = wide ? unsigned(line[42] - '0') + 2u * unsigned(line[43] - '0') : 0u;
  unsigned offset = wide ? wide_offsets[column] : narrow_offsets[column];
  image->address = unsigned(row) * 128u + offset + extra;
  return 0;
}

}  // namespace kodrik
