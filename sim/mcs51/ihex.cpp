/*
 * Parses Intel HEX text one line at a time into a LoadTarget and stops at the first error or at
 * the end-of-file record. decode turns each line's hex pairs into bytes, load_ihex_text checks
 * each record's length and checksum and applies it, and load_ihex_file reads a whole file and
 * passes its text on. The base set by an address record applies to every later data record.
 */
#include "ihex.h"

#include <fstream>
#include <sstream>

namespace mcs51 {

namespace {

int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// Decodes the hex pairs after the colon; false on an odd count or a non-hex digit.
bool decode(const std::string& line, uint8_t* bytes, size_t capacity, size_t& count) {
  size_t end = line.size();
  while (end > 1 && (line[end - 1] == '\r' || line[end - 1] == ' ')) --end;
  // Trailing CR and spaces are trimmed first; ":00000001FF" leaves 10 digits, which decode to 5
  // bytes.
  if ((end - 1) % 2 != 0 || (end - 1) / 2 > capacity) return false;
  count = 0;
  for (size_t i = 1; i < end; i += 2) {
    int high = hex_digit(line[i]);
    int low = hex_digit(line[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[count++] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace

int load_ihex_text(const std::string& text, LoadTarget target, std::string& error) {
  std::istringstream in(text);
  std::string line;
  uint32_t base = 0;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line == "\r") continue;
    std::string where = "line " + std::to_string(number) + ": ";
    uint8_t bytes[5 + 255];
    size_t count = 0;
    // A record needs at least five bytes (length, two address bytes, type, checksum), and exactly
    // five plus its length byte.
    if (line[0] != ':' || !decode(line, bytes, sizeof bytes, count) || count < 5 ||
        count != 5u + bytes[0]) {
      error = where + "malformed record";
      return -1;
    }
    // Every byte, checksum included, must sum to zero modulo 256.
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    if (sum != 0) {
      error = where + "checksum mismatch";
      return -1;
    }
    uint32_t length = bytes[0];
    uint32_t offset = static_cast<uint32_t>(bytes[1] << 8 | bytes[2]);
    const uint8_t* data = bytes + 4;
    switch (bytes[3]) {
      case 0x00: {
        // Compared in 64 bits: an extended address near 4 GB would wrap a
        // 32-bit sum back into memory.
        const uint64_t start = uint64_t{base} + offset;
        if (start + length > target.size) {
          error = where + "data beyond the end of memory";
          return -1;
        }
        // Each written byte is flagged in loaded, so later fetches can tell loaded bytes from
        // never-written ones.
        for (uint32_t i = 0; i < length; ++i) {
          target.memory[size_t(start) + i] = data[i];
          target.loaded[size_t(start) + i] = 1;
        }
        break;
      }
      case 0x01:
        // Lines after the end-of-file record are never read.
        return 0;
      case 0x02:
      case 0x04:
        if (length != 2) {
          error = where + "malformed address record";
          return -1;
        }
        // Type 02 shifts by 4 and type 04 by 16; data 0x1000 in a type 02 record gives a base of
        // 0x10000.
        base = static_cast<uint32_t>(data[0] << 8 | data[1]) << (bytes[3] == 0x02 ? 4 : 16);
        break;
      case 0x03:
      case 0x05:
        break;  // start address: execution always begins at reset
      default:
        error = where + "unknown record type";
        return -1;
    }
  }
  error = "no end-of-file record";
  return -1;
}

int load_ihex_file(const std::string& path, LoadTarget target, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path;
    return -1;
  }
  std::ostringstream text;
  // The whole file is read into memory before any parsing starts.
  text << file.rdbuf();
  return load_ihex_text(text.str(), target, error);
}

}  // namespace mcs51
