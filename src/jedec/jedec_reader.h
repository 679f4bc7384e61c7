// Reading an XC9572XL JEDEC fuse map as a stream of lines.
//
// The fuse map is never held in memory: each pass opens the file, finds the
// fuse data with seek_fuse_map and reads the fuse lines one at a time.
// Every failure is "input format err.\n": the file ended too early, a line
// was not what its place in the map calls for (its "L" fuse number included),
// the QF fuse count is not 46,656, or the end of the map is wrong. The
// transmission checksum after ETX is never checked: converting a file's line
// ends, which users do, changes it.
#ifndef KODRIK_JEDEC_JEDEC_READER_H
#define KODRIK_JEDEC_JEDEC_READER_H

#include <cstdio>

#include "jedec/fuse_line.h"
#include "jedec/stage_file.h"
#include "stage_result.h"

namespace kodrik {

// One read takes at most 1,022 characters of a line; a longer line arrives
// in several reads, each counted as one line.
constexpr int jedec_line_buffer_size = 1024;
constexpr int jedec_line_read_limit = jedec_line_buffer_size - 1;

// Reads lines up to the device line "N DEVICE XC9572XL", then up to the map
// line "N PPMAP 38 8*" after it, leaving the stream at the first fuse line.
// Fails with "input format err.\n" when the file ends first.
stage_result seek_fuse_map(FILE* jedec);

// Opens the JEDEC file `path` as a stage input and seeks its fuse map: how
// every pass after the first starts reading the map again.
stage_result open_fuse_map(const char* path, stdio_file* jedec);

// Reads the next fuse line and encodes it. Fails with "input format err.\n"
// when the file has ended or the line is not a valid fuse line; a file that
// ends early is never padded with copies of its last line.
stage_result read_fuse_image(FILE* jedec, fuse_layout layout, int row, int column, char control,
                             fuse_image* image);

// As read_fuse_image, giving the line's image under both control characters.
stage_result read_fuse_images(FILE* jedec, fuse_layout layout, int row, int column,
                              fuse_image* under_0, fuse_image* under_1);

// From the first fuse line, reads the whole map and what follows it: fails
// when a fuse line follows the last one, or when a C field does not hold the
// fuse checksum (fuses packed eight to a byte, lowest first, bytes summed to
// 16 bits).
stage_result check_fuse_map_end(FILE* jedec);

// Reads the whole map of the JEDEC file `path` once, in a pass of its own,
// for what only the end of the map can show (check_fuse_map_end).
stage_result check_whole_fuse_map(const char* path);

}  // namespace kodrik

#endif
