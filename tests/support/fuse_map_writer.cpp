/*
 * Produces fuse-map text for tests: a free-text header, then an STX-led block of fixed fields, the
 * device name, the pad-to-pin notes and one L-line per fuse line, closed by a fuse checksum, ETX
 * and a transmission checksum. fuse_number maps a row, column, group and bit to a fuse index, and
 * fuse_line reads the fuse_bits through it while fuse_checksum reads them in index order. Random
 * maps come from a seeded mt19937, so one seed gives the same bits every time. write_fuse_map only
 * wraps fuse_map_text in a binary file write.
 */
#include "fuse_map_writer.h"

#include <cstdio>
#include <random>

namespace {

constexpr int fuses_per_row = 432;
constexpr int wide_line_fuses = 32;
// Nine wide lines of 32 fuses take 288 of a row's 432 fuses; the six narrow lines of 24 take the
// other 144.
constexpr int wide_part_fuses = 9 * wide_line_fuses;
constexpr int narrow_line_fuses = 24;

// Pad-to-pin notes of every XC9572XL-VQ44 design, in the fitter's order
// (pin number sorted as text); the last one is the map line kodrik seeks.
constexpr const char* vq44_ppmap[] = {"24 1",  "46 12", "49 13", "50 14", "52 16", "59 18", "62 19",
                                      "26 2",  "63 20", "65 21", "68 22", "72 23", "82 27", "83 28",
                                      "87 29", "27 3",  "88 30", "89 31", "90 32", "92 33", "3 34",
                                      "7 36",  "9 37",  "10 38", "11 39", "12 40", "13 41", "15 42",
                                      "20 43", "21 44", "29 5",  "31 6",  "33 7",  "38 8"};

// Fuses packed eight to a byte, lowest-numbered fuse as bit 0, summed.
unsigned fuse_checksum(const fuse_bits& fuses) {
  unsigned sum = 0;
  // Fuse n lands in byte n/8 at bit n%8; only the low bit of each entry counts, and the sum of the
  // bytes is kept to 16 bits.
  for (int first = 0; first < fuse_map_fuses; first += 8) {
    unsigned byte = 0;
    for (int bit = 0; bit < 8 && first + bit < fuse_map_fuses; ++bit)
      byte |= unsigned(fuses[std::size_t(first + bit)] & 1u) << bit;
    sum += byte;
  }
  return sum & 0xffffu;
}

void append_line(std::string& text, const std::string& line, bool crlf) {
  text += line;
  text += crlf ? "\r\n" : "\n";
}

std::string fuse_line(const fuse_bits& fuses, int row, int column) {
  bool wide = column < 9;
  int group_size = wide ? 8 : 6;
  char label[16];
  // The label is the number of the line's first fuse, seven digits wide: row 1, column 0 gives
  // L0000432.
  std::snprintf(label, sizeof label, "L%07d", fuse_number(row, column, 0, 0));
  std::string line = label;
  for (int group = 0; group < 4; ++group) {
    line += ' ';
    for (int bit = 0; bit < group_size; ++bit)
      line += fuses[std::size_t(fuse_number(row, column, group, bit))] ? '1' : '0';
  }
  return line + '*';
}

}  // namespace

int fuse_number(int row, int column, int group, int bit) {
  // Row 1, column 10, group 2, bit 3 gives 432 + 288 + 24 + 12 + 3 = 759.
  if (column < 9) return row * fuses_per_row + column * wide_line_fuses + group * 8 + bit;
  return row * fuses_per_row + wide_part_fuses + (column - 9) * narrow_line_fuses + group * 6 + bit;
}

fuse_bits zero_fuse_bits() { return fuse_bits(fuse_map_fuses, 0); }

fuse_bits one_fuse_bits() { return fuse_bits(fuse_map_fuses, 1); }

fuse_bits random_fuse_bits(std::uint32_t seed) {
  std::mt19937 generator(seed);
  fuse_bits fuses(fuse_map_fuses);
  for (auto& fuse : fuses) fuse = std::uint8_t(generator() & 1u);
  return fuses;
}

std::string fuse_map_text(const fuse_bits& fuses, const fuse_map_options& options) {
  bool crlf = options.crlf;
  std::string text;
  append_line(text, "Programmer Jedec Bit Map", crlf);
  append_line(text, "Date Extracted: Sat Dec 12 12:00:00 2026", crlf);
  append_line(text, "", crlf);
  // The transmission checksum covers the bytes from STX through ETX, so the offset is taken before
  // STX goes in.
  std::size_t stx = text.size();
  append_line(text, "\x02QF46656*", crlf);
  for (const char* field : {"QP44*", "QV0*", "F0*", "X0*", "J0 0*", "N VERSION P.20131013*"})
    append_line(text, field, crlf);
  append_line(text, "N DEVICE " + options.device + "*", crlf);
  for (const char* pad_pin : vq44_ppmap)
    append_line(text, std::string("N PPMAP ") + pad_pin + "*", crlf);

  // Line k is row k/15, column k%15, so 1620 lines are 108 rows of 432, all 46656 fuses; a smaller
  // fuse_lines cuts the list short, while the fuse checksum still covers every fuse.
  for (int line = 0; line < options.fuse_lines && line < fuse_map_lines; ++line)
    append_line(text, fuse_line(fuses, line / 15, line % 15), crlf);

  char checksum[16];
  std::snprintf(checksum, sizeof checksum, "C%04X*", fuse_checksum(fuses));
  append_line(text, checksum, crlf);
  // ETX goes in before the sum and gets no line end of its own, so the transmission checksum
  // follows it on the same line.
  text += '\x03';
  unsigned transmission = 0;
  for (std::size_t i = stx; i < text.size(); ++i)
    transmission += static_cast<unsigned char>(text[i]);
  std::snprintf(checksum, sizeof checksum, "%04X", transmission & 0xffffu);
  append_line(text, checksum, crlf);
  return text;
}

int write_fuse_map(const std::string& path, const fuse_bits& fuses,
                   const fuse_map_options& options) {
  std::string text = fuse_map_text(fuses, options);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return -1;
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // The file is closed even after a short write; only a full write and a clean close give 0.
  return std::fclose(file) == 0 && written ? 0 : -1;
}
