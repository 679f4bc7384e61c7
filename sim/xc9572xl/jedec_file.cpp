/*
 * Reads and writes JESD3 fuse-map text for the simulated chip. parse_jedec_text takes the text
 * between STX and ETX and splits it at each '*'. parse_field fills a FuseImage with the listed
 * fuse states, the F default, and the declared QF count and C checksum. Only after every field
 * parses is the image turned into a FuseArray and checked. format_jedec_text writes the fixed
 * layout from a FuseArray, and the two file functions wrap these around whole-file reads and
 * writes.
 */
#include "jedec_file.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

namespace xc9572xl {

namespace {

// STX and ETX frame the field text; bytes before STX and after ETX are header and trailer.
constexpr char stx = '\x02';
constexpr char etx = '\x03';
// read_jedec_file gives up once the text read passes this size, 4 MiB.
constexpr long max_file_bytes = 4 * 1024 * 1024;

// Pad-to-pin notes of the VQ44 package in the fitter's order (pin as text).
constexpr int vq44_pin_map[][2] = {
    {24, 1},  {46, 12}, {49, 13}, {50, 14}, {52, 16}, {59, 18}, {62, 19}, {26, 2},  {63, 20},
    {65, 21}, {68, 22}, {72, 23}, {82, 27}, {83, 28}, {87, 29}, {27, 3},  {88, 30}, {89, 31},
    {90, 32}, {92, 33}, {3, 34},  {7, 36},  {9, 37},  {10, 38}, {11, 39}, {12, 40}, {13, 41},
    {15, 42}, {20, 43}, {21, 44}, {29, 5},  {31, 6},  {33, 7},  {38, 8},
};

// Deleter that lets a File close its stream on every return path.
struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct FuseImage {
  // Each fuse stays -1 until an L field sets it to 0 or 1, so resolution can tell listed fuses
  // from those that need the F default. A fuse listed twice keeps its last value.
  std::vector<signed char> value = std::vector<signed char>(fuse_count, -1);  // -1: not listed
  // In these three fields, -1 means the field was not seen. A missing C skips the checksum test,
  // and a missing QF fails the count test.
  int default_value = -1;
  long declared_checksum = -1;
  long declared_count = -1;
};

// Returns the first non-space index at or after i, or the field's size.
size_t skip_space(const std::string& field, size_t i) {
  while (i < field.size() && isspace(static_cast<unsigned char>(field[i]))) i++;
  return i;
}

// Reads the digits valid in `base` from *i and leaves *i just past them; a hex letter ends a
// decimal number. Returns -1, leaving *value untouched, when no digit was read or the value passes
// 100000000. Example: "12A" in base 10 gives 12, with *i left at the 'A'.
int parse_number(const std::string& field, size_t* i, int base, long* value) {
  size_t start = *i;
  long v = 0;
  while (*i < field.size() && isxdigit(static_cast<unsigned char>(field[*i]))) {
    int digit = isdigit(static_cast<unsigned char>(field[*i])) ? field[*i] - '0'
                                                               : toupper(field[*i]) - 'A' + 10;
    if (digit >= base) break;
    v = v * base + digit;
    if (v > 100000000) return -1;
    (*i)++;
  }
  if (*i == start) return -1;
  *value = v;
  return 0;
}

// Handles "L<n> <bits>". The number must follow the L directly, and each 0 or 1 after it sets the
// next fuse from n on, with whitespace anywhere ignored. Example: "L0000008 01 1" sets fuses 8, 9
// and 10 to 0, 1 and 1.
int parse_fuse_list(const std::string& field, FuseImage* image, std::string* error) {
  size_t i = 1;
  long fuse = 0;
  if (parse_number(field, &i, 10, &fuse) != 0) {
    *error = "L field without a fuse number";
    return -1;
  }
  for (; i < field.size(); i++) {
    char c = field[i];
    if (isspace(static_cast<unsigned char>(c))) continue;
    if (c != '0' && c != '1') {
      *error = "L" + std::to_string(fuse) + ": fuse state other than 0 or 1";
      return -1;
    }
    // Tested before the store, so a bit past the last fuse fails instead of writing out of range.
    // An L field with no bits is accepted.
    if (fuse >= fuse_count) {
      *error = "L field runs past fuse " + std::to_string(fuse_count - 1);
      return -1;
    }
    image->value[fuse++] = static_cast<signed char>(c - '0');
  }
  return 0;
}

// Dispatches one field on its first letter; leading spaces have already been removed. Only QF, F,
// L and C change the image, and all other Q fields and letters are accepted unchanged.
int parse_field(const std::string& field, FuseImage* image, std::string* error) {
  size_t i = 0;
  switch (field.empty() ? '\0' : field[0]) {
    case 'Q':
      if (field.size() > 1 && field[1] == 'F') {
        i = skip_space(field, 2);
        if (parse_number(field, &i, 10, &image->declared_count) != 0) {
          *error = "bad QF field";
          return -1;
        }
      }
      return 0;
    case 'F':
      i = skip_space(field, 1);
      if (i >= field.size() || (field[i] != '0' && field[i] != '1')) {
        *error = "bad F field";
        return -1;
      }
      // Only the first character after the spaces counts: "F0" makes every unlisted fuse 0.
      image->default_value = field[i] - '0';
      return 0;
    case 'L':
      return parse_fuse_list(field, image, error);
    case 'C':
      // The hex digits must follow the C directly, with no space between.
      i = 1;
      if (parse_number(field, &i, 16, &image->declared_checksum) != 0) {
        *error = "bad C field";
        return -1;
      }
      return 0;
    default:
      return 0;  // notes, test conditions and other fields carry no fuses
  }
}

}  // namespace

// Packs the fuses 8 to a byte, lowest fuse in bit 0, sums the bytes in an unsigned, and truncates
// to 16 bits at the end. Example: with only fuses 0 and 3 set, the first byte is 0x09 and the sum
// is 0x0009.
uint16_t fuse_checksum(const FuseArray& fuses) {
  unsigned sum = 0;
  for (int byte = 0; byte < fuse_count / 8; byte++) {
    unsigned value = 0;
    for (int bit = 0; bit < 8; bit++) value |= unsigned{fuses.fuse(byte * 8 + bit)} << bit;
    sum += value;
  }
  return static_cast<uint16_t>(sum);
}

int parse_jedec_text(const std::string& text, FuseArray* fuses, std::string* error) {
  size_t begin = text.find(stx);
  const bool has_stx = begin != std::string::npos;
  // Without STX the whole text is parsed as fields; with STX, parsing starts just after it.
  begin = has_stx ? begin + 1 : 0;
  size_t end = text.find(etx, begin);
  // A transmission that began with STX and never reached ETX was cut short:
  // its missing fuses would be taken from the F default.
  if (has_stx && end == std::string::npos) {
    *error = "file cut short (no ETX)";
    return -1;
  }
  // With no STX and no ETX, fields run to the end of the text.
  if (end == std::string::npos) end = text.size();

  FuseImage image;
  size_t pos = begin;
  while (pos < end) {
    size_t star = text.find('*', pos);
    // A star beyond ETX means the last field inside the frame was never closed.
    if (star == std::string::npos || star > end) {
      // A field without its closing '*' is the end of a file cut short.
      if (skip_space(text, pos) < end) {
        *error = "file cut short (field without its closing '*')";
        return -1;
      }
      break;
    }
    size_t start = skip_space(text, pos);
    // The start < star test skips empty fields, such as "**" or spaces between stars.
    if (start < star && parse_field(text.substr(start, star - start), &image, error) != 0)
      return -1;
    pos = star + 1;
  }

  // A missing QF stays -1 and fails here as well.
  if (image.declared_count != fuse_count) {
    *error = "not an XC9572XL fuse map (QF46656 expected)";
    return -1;
  }
  // The result is built locally and copied to *fuses only after every check passes, so a failure
  // leaves *fuses unchanged.
  FuseArray result;
  for (int fuse = 0; fuse < fuse_count; fuse++) {
    // A listed state wins over the F default. With no F field, any unlisted fuse is an error that
    // names it.
    int value = image.value[fuse] >= 0 ? image.value[fuse] : image.default_value;
    if (value < 0) {
      *error = "fuse " + std::to_string(fuse) + " not listed and no F default";
      return -1;
    }
    result.set_fuse(fuse, value != 0);
  }
  // The checksum is taken over the resolved fuses, so defaulted fuses count in it.
  if (image.declared_checksum >= 0 && image.declared_checksum != fuse_checksum(result)) {
    char text_error[80];
    snprintf(text_error, sizeof text_error, "fuse checksum C%04lX does not match the fuses (%04X)",
             image.declared_checksum, fuse_checksum(result));
    *error = text_error;
    return -1;
  }
  *fuses = result;
  return 0;
}

// Writes the fixed fields with F0 and the pin notes. Then, for each row and column, it writes one
// L line starting at fuse_number(row, col, 0), with four blocks taken from the word's four bytes,
// lowest bit first; narrow columns write only each byte's low 6 bits. Example: wide word
// 0x00000102 gives "01000000 10000000 00000000 00000000".
std::string format_jedec_text(const FuseArray& fuses) {
  std::string body;
  body += stx;
  body += "QF46656*\nQP44*\nQV0*\nF0*\nX0*\nJ0 0*\n";
  body += "N DEVICE XC9572XL-10-VQ44*\n";
  char line[64];
  for (const auto& entry : vq44_pin_map) {
    snprintf(line, sizeof line, "N PPMAP %d %d*\n", entry[0], entry[1]);
    body += line;
  }
  for (int row = 0; row < fuse_rows; row++) {
    for (int col = 0; col < fuse_columns; col++) {
      int bits_per_block = col < wide_columns ? 8 : 6;
      snprintf(line, sizeof line, "L%07d", fuse_number(row, col, 0));
      body += line;
      uint32_t word = fuses.word(row, col);
      for (int block = 0; block < 4; block++) {
        body += ' ';
        for (int bit = 0; bit < bits_per_block; bit++)
          body += ((word >> (8 * block + bit)) & 1u) ? '1' : '0';
      }
      body += "*\n";
    }
  }
  snprintf(line, sizeof line, "C%04X*\n", fuse_checksum(fuses));
  body += line;
  body += etx;

  // Transmission checksum: the sum of every byte from STX through ETX inclusive, kept to 16 bits.
  // The free-text header is added afterward, so it is not counted.
  unsigned transmission = 0;
  for (char c : body) transmission += static_cast<unsigned char>(c);
  snprintf(line, sizeof line, "%04X\n", transmission & 0xffffu);
  return "Programmer Jedec Bit Map\nDate Extracted: kodrik-vboard\n\n" + body + line;
}

// Reads the whole file in 64 KiB chunks, fails once the text passes max_file_bytes, then parses
// it. Each failure prints one line and returns -1, with File closing the stream.
int read_jedec_file(const char* path, FuseArray* fuses) {
  File file(fopen(path, "rb"));
  if (!file) {
    printf("Can't open %s file.\n", path);
    return -1;
  }
  std::string text;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text.append(buffer, got);
    if (static_cast<long>(text.size()) > max_file_bytes) {
      printf("%s: too large for a fuse map.\n", path);
      return -1;
    }
  }
  std::string error;
  if (parse_jedec_text(text, fuses, &error) != 0) {
    printf("%s: %s.\n", path, error.c_str());
    return -1;
  }
  return 0;
}

int write_jedec_file(const char* path, const FuseArray& fuses) {
  File file(fopen(path, "wb"));
  if (!file) {
    printf("Can't open %s file.\n", path);
    return -1;
  }
  std::string text = format_jedec_text(fuses);
  bool written = fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  // release hands the stream to fclose, so its result is checked and the deleter does not close it
  // a second time.
  if (fclose(file.release()) != 0 || !written) {
    printf("%s: write failed.\n", path);
    return -1;
  }
  return 0;
}

}  // namespace xc9572xl
