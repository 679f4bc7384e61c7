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

// Opens `path` in `mode` into *file, or fails with "Can't open <path> file.\n"
// and leaves *file empty.
stage_result open_stage_file(const char* path, const char* mode, stdio_file* file);

// Closes a file that was written; fails with "Can't write <path> file.\n" when
// a write or the close failed.
stage_result close_written_file(stdio_file& file, const char* path);

}  // namespace kodrik

#endif
