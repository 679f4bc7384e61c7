// Writes XC9572XL fuse maps in the layout of the Xilinx fitter (hprep6):
// a free-text header, STX, the Q/F/X/J fields, "N DEVICE", the VQ44 "N PPMAP"
// list ending with "N PPMAP 38 8*", 1,620 L-lines (per row nine wide lines of
// four 8-bit groups, then six narrow lines of four 6-bit groups), the fuse
// checksum, and ETX with the transmission checksum.
#ifndef KODRIK_TESTS_SUPPORT_FUSE_MAP_WRITER_H
#define KODRIK_TESTS_SUPPORT_FUSE_MAP_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

constexpr int fuse_map_fuses = 46656;
constexpr int fuse_map_lines = 1620;

// One entry per fuse, indexed by JEDEC fuse number, each 0 or 1.
using fuse_bits = std::vector<std::uint8_t>;

struct fuse_map_options {
  std::string device = "XC9572XL-10-VQ44";  // text after "N DEVICE "
  bool crlf = false;                        // Windows line ends
  int fuse_lines = fuse_map_lines;          // fewer gives a map cut short
};

// The fuse number of group `group` (0-3), bit `bit` of the line at `row`
// and `column` (0-8 wide, 9-14 narrow).
int fuse_number(int row, int column, int group, int bit);

fuse_bits zero_fuse_bits();
fuse_bits one_fuse_bits();
fuse_bits random_fuse_bits(std::uint32_t seed);

// The whole file as text.
std::string fuse_map_text(const fuse_bits& fuses, const fuse_map_options& options = {});

// Writes fuse_map_text to `path` in binary mode. Returns 0 or -1.
int write_fuse_map(const std::string& path, const fuse_bits& fuses,
                   const fuse_map_options& options = {});

#endif
