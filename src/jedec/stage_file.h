// Files of the translation stages: owned stdio streams, and the one way a
// stage reports a file it cannot open or write.
#ifndef KODRIK_JEDEC_STAGE_FILE_H
#define KODRIK_JEDEC_STAGE_FILE_H

#include <cstdio>
#include <memory>

#include "stage_result.h"

namespace kodrik {

struct stdio_file_closer {
  void operator()(FILE* file) const { std::fclose(file); }
};
using stdio_file = std::unique_ptr<FILE, stdio_file_closer>;

// Opens the input `path` for reading in `mode` into *file: a regular file
// within the input size limit (file_safety.h). Fails with its message and
// leaves *file empty.
stage_result open_stage_file(const char* path, const char* mode, stdio_file* file);

// Opens the output `path` for writing in `mode` into *file, empty; refuses a
// link, anything but a regular file, and `input_path` under any name
// (file_safety.h). Fails with its message and leaves *file empty.
stage_result open_output_stage_file(const char* path, const char* mode, const char* input_path,
                                    stdio_file* file);

// Closes a file that was written; fails with "Can't write <path> file.\n" when
// a write or the close failed.
stage_result close_written_file(stdio_file& file, const char* path);

}  // namespace kodrik

#endif
