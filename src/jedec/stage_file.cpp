#include "jedec/stage_file.h"

#include <cstdlib>

stdio_file open_or_exit(const char* path, const char* mode) {
    FILE* file = std::fopen(path, mode);
    if (file == nullptr) {
        std::printf("Can't open %s file.\n", path);
        std::exit(-1);
    }
    return stdio_file(file);
}

void close_written_or_exit(stdio_file& file, const char* path) {
    bool failed = std::ferror(file.get()) != 0;
    if (std::fclose(file.release()) != 0) failed = true;
    if (failed) {
        std::printf("Can't write %s file.\n", path);
        std::exit(-1);
    }
}
