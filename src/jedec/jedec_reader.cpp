#include "jedec/jedec_reader.h"

#include <cctype>
#include <cstring>

namespace kodrik {

namespace {

constexpr char device_line[] = "N DEVICE XC9572XL";
constexpr char map_line[] = "N PPMAP 38 8*";
constexpr char stx = '\x02';

constexpr long map_fuses = long(fuse_rows) * row_fuses;
constexpr int fuse_number_digits = 7;
constexpr int first_group_position = 1 + fuse_number_digits + 1;
constexpr int fuse_groups = 4;

stage_result input_format_error() { return stage_failure("input format err.\n"); }

bool starts_with(const char* line, const char* prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// Reads a decimal or hex number of at most `max_digits` digits at *text and
// moves past it; -1 when there is no digit or too many.
long read_number(const char** text, int base, int max_digits) {
  long value = 0;
  int digits = 0;
  for (;; ++*text, ++digits) {
    const unsigned char c = static_cast<unsigned char>(**text);
    const int digit = std::isdigit(c)                       ? c - '0'
                      : base == 16 && std::isxdigit(c) != 0 ? std::toupper(c) - 'A' + 10
                                                            : -1;
    if (digit < 0) break;
    if (digits == max_digits) return -1;
    value = value * base + digit;
  }
  return digits == 0 ? -1 : value;
}

// A QF field, the fuse count, must give this chip's count: a map made for
// another count is laid out differently even where its lines look right.
bool fuse_count_fits(const char* line) {
  if (line[0] == stx) ++line;
  if (!starts_with(line, "QF")) return true;
  line += 2;
  return read_number(&line, 10, 9) == map_fuses;
}

// Reads lines until one starts with `prefix`; the end of the file fails.
stage_result skip_past_line_starting(FILE* jedec, const char* prefix) {
  char line[jedec_line_buffer_size];
  do {
    if (std::fgets(line, jedec_line_read_limit, jedec) == nullptr) return input_format_error();
    if (!fuse_count_fits(line)) return input_format_error();
  } while (!starts_with(line, prefix));
  return stage_done();
}

// Lines are taken by position, so each must carry the fuse number of its
// place: a map with lines swapped, repeated or missing is refused, not
// programmed into the wrong words.
bool read_fuse_line(FILE* jedec, fuse_layout layout, int row, int column, char* line) {
  if (std::fgets(line, jedec_line_read_limit, jedec) == nullptr || line[0] != 'L') return false;
  const char* number = line + 1;
  return read_number(&number, 10, fuse_number_digits) == first_fuse_of(layout, row, column) &&
         number == line + 1 + fuse_number_digits;
}

// Adds the line's fuses to the C checksum: fuses packed eight to a byte, the
// lowest-numbered in bit 0, bytes summed. False at a position not '0' or '1'.
bool add_line_to_checksum(const char* line, fuse_layout layout, long first_fuse,
                          unsigned* checksum) {
  const int group_size = layout == fuse_layout::wide ? 8 : 6;
  for (int group = 0; group < fuse_groups; ++group) {
    for (int bit = 0; bit < group_size; ++bit) {
      const char c = line[first_group_position + group * (group_size + 1) + bit];
      if (c != '0' && c != '1') return false;
      const long fuse = first_fuse + group * group_size + bit;
      if (c == '1') *checksum += 1u << (fuse % 8);
    }
  }
  return true;
}

// After the last fuse line no further fuse line may follow, and a C field
// must hold the checksum of the fuses.
stage_result check_map_tail(FILE* jedec, unsigned checksum) {
  char line[jedec_line_buffer_size];
  while (std::fgets(line, jedec_line_read_limit, jedec) != nullptr) {
    if (line[0] == 'L') return input_format_error();
    if (line[0] != 'C') continue;
    const char* digits = line + 1;
    if (read_number(&digits, 16, 4) != long(checksum & 0xffffu) || *digits != '*')
      return input_format_error();
  }
  return stage_done();
}

}  // namespace

stage_result seek_fuse_map(FILE* jedec) {
  stage_result result = skip_past_line_starting(jedec, device_line);
  if (result.failed) return result;
  return skip_past_line_starting(jedec, map_line);
}

stage_result read_fuse_image(FILE* jedec, fuse_layout layout, int row, int column, char control,
                             fuse_image* image) {
  char line[jedec_line_buffer_size];
  if (!read_fuse_line(jedec, layout, row, column, line) ||
      encode_fuse_line(line, layout, row, column, control, image) != 0)
    return input_format_error();
  return stage_done();
}

stage_result read_fuse_images(FILE* jedec, fuse_layout layout, int row, int column,
                              fuse_image* under_0, fuse_image* under_1) {
  char line[jedec_line_buffer_size];
  if (!read_fuse_line(jedec, layout, row, column, line) ||
      encode_fuse_line(line, layout, row, column, '0', under_0) != 0 ||
      encode_fuse_line(line, layout, row, column, '1', under_1) != 0)
    return input_format_error();
  return stage_done();
}

stage_result check_fuse_map_end(FILE* jedec) {
  unsigned checksum = 0;
  char line[jedec_line_buffer_size];
  for (int row = 0; row < fuse_rows; ++row) {
    for (int line_in_row = 0; line_in_row < fuse_lines_per_row; ++line_in_row) {
      const fuse_line_place place = place_in_row(line_in_row);
      if (!read_fuse_line(jedec, place.layout, row, place.column, line) ||
          !add_line_to_checksum(line, place.layout, first_fuse_of(place.layout, row, place.column),
                                &checksum))
        return input_format_error();
    }
  }
  return check_map_tail(jedec, checksum);
}

stage_result open_fuse_map(const char* path, stdio_file* jedec) {
  stage_result result = open_stage_file(path, "r", jedec);
  if (result.failed) return result;
  return seek_fuse_map(jedec->get());
}

stage_result check_whole_fuse_map(const char* path) {
  stdio_file jedec;
  const stage_result opened = open_fuse_map(path, &jedec);
  if (opened.failed) return opened;
  return check_fuse_map_end(jedec.get());
}

}  // namespace kodrik
