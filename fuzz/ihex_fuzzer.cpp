// The Intel HEX loader on arbitrary text: it loads within the target or
// names the line it refuses, and never writes outside `memory`.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ihex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The AN2131's 8 KB, as the virtual board loads its programs into it.
  static std::array<uint8_t, 0x2000> memory;
  static std::array<uint8_t, 0x2000> loaded;
  loaded.fill(0);
  std::string error;
  mcs51::load_ihex_text(std::string(reinterpret_cast<const char*>(data), size),
                        {memory.data(), loaded.data(), uint32_t(memory.size())}, error);
  return 0;
}
