// JEDEC fuse-map files (JESD3) for the XC9572XL.
//
// Reading accepts any JESD3 file with QF46656: fuse fields in any grouping,
// an F default for unlisted fuses, and checks the C fuse checksum when
// present. Writing produces the fitter's own layout (free-text header, STX,
// QF/QP/QV/F/X/J fields, the VQ44 device and pin-map notes, one L line per
// fuse word - 9 wide lines of 4 x 8 bits and 6 narrow lines of 4 x 6 bits per
// row - then the C fuse checksum and ETX with the transmission checksum), so
// that a reader keyed on "N PPMAP 38 8*" finds the fuse lines.
#ifndef KODRIK_SIM_XC9572XL_JEDEC_FILE_H
#define KODRIK_SIM_XC9572XL_JEDEC_FILE_H

#include <cstdint>
#include <string>

#include "fuse_array.h"

namespace xc9572xl {

// Both return 0 or -1; a failure prints one line on standard output naming
// the file and the fault. `fuses` is left unchanged on failure.
int read_jedec_file(const char* path, FuseArray* fuses);
int write_jedec_file(const char* path, const FuseArray& fuses);

// The same on text in memory; `error` receives the fault's description.
int parse_jedec_text(const std::string& text, FuseArray* fuses, std::string* error);
std::string format_jedec_text(const FuseArray& fuses);

// 16-bit sum of the fuses packed 8 to a byte, lowest fuse in bit 0.
uint16_t fuse_checksum(const FuseArray& fuses);

}  // namespace xc9572xl

#endif
