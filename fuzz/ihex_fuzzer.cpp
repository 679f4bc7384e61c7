// The Intel HEX loader on arbitrary text: it loads within the target or
// names the line it refuses, and never writes outside `memory`.
//
// Random bytes almost never carry a right checksum, which would hold the
// fuzzer at the first check of every record; so the input's first byte
// chooses whether the records keep their checksums as they are or have them
// put right, which lets the addresses and lengths behind the check be tried.
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ihex.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Rewrites the last byte of a ":"-record made of hex pairs so that its bytes
// sum to zero; other lines stay as they are.
void put_checksum_right(std::string& line, size_t begin, size_t end) {
  if (end - begin < 5 || line[begin] != ':' || (end - begin - 1) % 2 != 0) return;
  unsigned sum = 0;
  for (size_t i = begin + 1; i + 2 < end; i += 2) {
    const int high = hex_value(line[i]), low = hex_value(line[i + 1]);
    if (high < 0 || low < 0) return;
    sum += unsigned(high * 16 + low);
  }
  const char* digits = "0123456789ABCDEF";
  const unsigned checksum = (0x100 - (sum & 0xFF)) & 0xFF;
  line[end - 2] = digits[checksum >> 4];
  line[end - 1] = digits[checksum & 0xF];
}

void put_checksums_right(std::string& text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const size_t line_end = end > begin && text[end - 1] == '\r' ? end - 1 : end;
    put_checksum_right(text, begin, line_end);
    begin = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) put_checksums_right(text);

  // The AN2131's 8 KB, as the virtual board loads its programs into it.
  static std::array<uint8_t, 0x2000> memory;
  static std::array<uint8_t, 0x2000> loaded;
  loaded.fill(0);
  std::string error;
  mcs51::load_ihex_text(text, {memory.data(), loaded.data(), uint32_t(memory.size())}, error);
  return 0;
}
