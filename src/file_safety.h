// Opening the files a run reads and writes without being fooled by them.
//
// A run reads the JEDEC file, writes the SVF program, reads it back, writes
// the byte-code file and reads that back. Any of those names can be a link,
// a device, a FIFO or another name for the input, and another run can write
// the same names at the same time. These helpers refuse such files before a
// byte is read or written, and let a stage check that what it reads back is
// what it wrote. Every platform difference of the host's file handling lives
// in file_safety.cpp.
#ifndef KODRIK_FILE_SAFETY_H
#define KODRIK_FILE_SAFETY_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "stage_result.h"

namespace kodrik {

// Far above any real input (a fuse map is about 100 KB, its SVF program about
// 450 KB), yet a runaway file or device is refused before it fills memory or
// time.
constexpr long long input_size_limit = 64LL * 1024 * 1024;

// The length and a 64-bit FNV-1a hash of bytes written or read, held in
// memory so that a file read back can be told from one written by someone
// else.
struct content_check {
  std::uint64_t length = 0;
  std::uint64_t hash = 0xcbf29ce484222325u;
};

void add_to_content_check(content_check* check, const void* bytes, std::size_t count);
content_check content_check_of(const void* bytes, std::size_t count);
bool same_content(const content_check& a, const content_check& b);

// Opens `path` for reading in `mode` ("r" or "rb"): only a regular file of at
// most input_size_limit bytes; a FIFO or device is refused without waiting on
// it. Fails with "Can't open <path> file.\n", "<path> is not a regular file:
// not read.\n" or "<path> is over 64 MB: not read.\n".
stage_result open_input_file(const char* path, const char* mode, std::FILE** file);

// Opens `path` for writing in `mode` ("w" or "wb"), empty. Refuses a link
// (never followed, even one made just before the open), anything but a
// regular file, and the file `input_path` names under any name (null: no
// input to protect). Fails with "Can't open <path> file.\n", "<path> is a
// link: not written.\n", "<path> is not a regular file: not written.\n" or
// "<input_path> would be overwritten by its own output.\n".
stage_result open_output_file(const char* path, const char* mode, const char* input_path,
                              std::FILE** file);

// The same refusals as open_output_file for an output that may already
// exist, without creating or changing anything: lets a run stop before it
// touches the board.
stage_result check_output_path(const char* path, const char* input_path);

}  // namespace kodrik

#endif
