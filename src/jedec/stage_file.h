// Files of the translation stages: owned stdio streams, and the one way a
// stage reports a file it cannot open.
#ifndef KODRIK_JEDEC_STAGE_FILE_H
#define KODRIK_JEDEC_STAGE_FILE_H

#include <cstdio>
#include <memory>

struct stdio_file_closer {
    void operator()(FILE* file) const { std::fclose(file); }
};
using stdio_file = std::unique_ptr<FILE, stdio_file_closer>;

// Opens `path` in `mode`, or prints "Can't open <path> file." and ends the
// process with exit status -1.
stdio_file open_or_exit(const char* path, const char* mode);

// Closes a file that was written, or prints "Can't write <path> file." and
// ends the process with exit status -1 when a write or the close failed.
void close_written_or_exit(stdio_file& file, const char* path);

#endif
