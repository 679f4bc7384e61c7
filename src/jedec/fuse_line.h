// One XC9572XL fuse line of a JEDEC file and its 50-bit register image.
//
// A fuse line is "L<7 digits> " followed by four groups of bit characters:
// eight per group on a wide line, six on a narrow line. Its register image is
// the address value V (printed "%6.6x") followed by the data text D (eight hex
// digits); together they are the value an "SDR 50" statement shifts in.
#ifndef KODRIK_JEDEC_FUSE_LINE_H
#define KODRIK_JEDEC_FUSE_LINE_H

namespace kodrik {

enum class fuse_layout { wide, narrow };

constexpr int fuse_rows = 108;
constexpr int wide_columns = 9;
constexpr int narrow_columns = 6;
constexpr int fuse_lines_per_row = wide_columns + narrow_columns;
constexpr int fuse_lines_per_map = fuse_rows * fuse_lines_per_row;

// Fuses on a line of each layout (four groups of eight or six), and on a row.
constexpr int wide_line_fuses = 32;
constexpr int narrow_line_fuses = 24;
constexpr int row_fuses = wide_columns * wide_line_fuses + narrow_columns * narrow_line_fuses;

// Where line `line_in_row` (0 to 14) of a row lies: the nine wide lines come
// first, then the six narrow ones.
struct fuse_line_place {
  fuse_layout layout;
  int column;  // among the lines of its layout
};

constexpr fuse_line_place place_in_row(int line_in_row) {
  return line_in_row < wide_columns
             ? fuse_line_place{fuse_layout::wide, line_in_row}
             : fuse_line_place{fuse_layout::narrow, line_in_row - wide_columns};
}

// The number of the line's first fuse, which its "L" field carries.
constexpr int first_fuse_of(fuse_layout layout, int row, int column) {
  return row * row_fuses + (layout == fuse_layout::wide
                                ? column * wide_line_fuses
                                : wide_columns * wide_line_fuses + column * narrow_line_fuses);
}

// Eight hex digits and their terminator.
constexpr int fuse_data_text_size = 9;

// The address value and data text of one fuse line under one control bit.
struct fuse_image {
  unsigned address;
  char data[fuse_data_text_size];
};

// Writes one lower-case hex digit per four '0'/'1' characters of `bits`
// (first character of each group is the least significant bit), then a NUL.
// `bits` must hold a multiple of four characters; `hex` at least a quarter of
// that plus one.
void bits_to_hex(const char* bits, char* hex);

// Encodes one fuse line as read (NUL-terminated) at the given row and column
// under the control character '0' or '1'. Returns 0, or -1 when an examined
// position holds anything other than '0' or '1' or lies past the line's end;
// `image` is then left unspecified.
int encode_fuse_line(const char* line, fuse_layout layout, int row, int column, char control,
                     fuse_image* image);

}  // namespace kodrik

#endif
