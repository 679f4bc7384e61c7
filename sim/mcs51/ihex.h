// Intel HEX reader for program images (SDCC's .ihx output).
#ifndef KODRIK_SIM_MCS51_IHEX_H
#define KODRIK_SIM_MCS51_IHEX_H

#include <cstdint>
#include <string>

namespace mcs51 {

// Where a loaded image goes: `loaded[i]` is set to 1 for every byte written.
struct LoadTarget {
  uint8_t* memory;
  uint8_t* loaded;
  uint32_t size;
};

// Parses HEX text (data, end-of-file, and the address-extension and start
// records). Returns 0, or -1 with `error` naming the line: a malformed record,
// a bad checksum, data beyond `size`, or no end-of-file record.
int load_ihex_text(const std::string& text, LoadTarget target, std::string& error);

// The same for a file; an unreadable file is an error too.
int load_ihex_file(const std::string& path, LoadTarget target, std::string& error);

}  // namespace mcs51

#endif
