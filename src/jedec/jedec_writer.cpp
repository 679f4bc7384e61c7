#include "jedec/jedec_writer.h"

#include <cstdio>
#include <cstring>

#include "jedec/stage_file.h"

namespace kodrik {

namespace {

// Pad and pin of every bonded user I/O of the VQ44, sorted by the pin as
// text as the fitter sorts them; pad 38 on pin 8 is therefore last.
constexpr int vq44_pad_pin[][2] = {
    {24, 1},  {46, 12}, {49, 13}, {50, 14}, {52, 16}, {59, 18}, {62, 19}, {26, 2},  {63, 20},
    {65, 21}, {68, 22}, {72, 23}, {82, 27}, {83, 28}, {87, 29}, {27, 3},  {88, 30}, {89, 31},
    {90, 32}, {92, 33}, {3, 34},  {7, 36},  {9, 37},  {10, 38}, {11, 39}, {12, 40}, {13, 41},
    {15, 42}, {20, 43}, {21, 44}, {29, 5},  {31, 6},  {33, 7},  {38, 8},
};

// Sums of what has been written: bytes from STX on, and fuses packed eight to
// a byte with the lowest-numbered fuse as bit 0.
struct jedec_sums {
  unsigned transmission = 0;
  unsigned fuses = 0;
  unsigned fuse_byte = 0;
  int fuse_bits = 0;
};

void put(std::FILE* file, jedec_sums& sums, const char* text) {
  for (const char* c = text; *c != '\0'; ++c) sums.transmission += static_cast<unsigned char>(*c);
  std::fputs(text, file);
}

void add_fuse(jedec_sums& sums, unsigned fuse) {
  sums.fuse_byte |= fuse << sums.fuse_bits;
  if (++sums.fuse_bits == 8) {
    sums.fuses += sums.fuse_byte;
    sums.fuse_byte = 0;
    sums.fuse_bits = 0;
  }
}

// "L<fuse> " then a group of bits per function block, bit 0 first.
void put_fuse_line(std::FILE* file, jedec_sums& sums, int index, std::uint32_t word) {
  const int row = index / isp_columns;
  const fuse_line_place place = place_in_row(index % isp_columns);
  const int bits = place.layout == fuse_layout::wide ? 8 : 6;
  char line[64];
  int at =
      std::snprintf(line, sizeof line, "L%07d", first_fuse_of(place.layout, row, place.column));
  for (int block = 0; block < 4; ++block) {
    line[at++] = ' ';
    for (int bit = 0; bit < bits; ++bit) {
      const unsigned fuse = (word >> (8 * block + bit)) & 1u;
      add_fuse(sums, fuse);
      line[at++] = char('0' + fuse);
    }
  }
  std::strcpy(line + at, "*\n");
  put(file, sums, line);
}

}  // namespace

stage_result write_jedec_file(const char* path, const isp_words& words) {
  stdio_file file;
  stage_result result = open_output_stage_file(path, "wb", nullptr, &file);
  if (result.failed) return result;
  std::FILE* out = file.get();
  jedec_sums sums;
  std::fputs("kodrik 1.0 read back of an XC9572XL\n\n", out);
  put(out, sums, "\x02QF46656*\nQP44*\nQV0*\nF0*\nX0*\nJ0 0*\nN DEVICE XC9572XL-10-VQ44*\n");
  char line[64];
  for (const auto& pad_pin : vq44_pad_pin) {
    std::snprintf(line, sizeof line, "N PPMAP %d %d*\n", pad_pin[0], pad_pin[1]);
    put(out, sums, line);
  }
  for (int index = 0; index < isp_word_count; ++index)
    put_fuse_line(out, sums, index, words[std::size_t(index)]);
  std::snprintf(line, sizeof line, "C%04X*\n\x03", sums.fuses & 0xffffu);
  put(out, sums, line);
  std::fprintf(out, "%04X\n", sums.transmission & 0xffffu);
  return close_written_file(file, path);
}

}  // namespace kodrik
