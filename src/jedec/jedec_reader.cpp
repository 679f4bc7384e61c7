#include "jedec/jedec_reader.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char device_line[] = "N DEVICE XC9572XL";
constexpr char map_line[] = "N PPMAP 38 8*";

bool starts_with(const char* line, const char* prefix) {
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// Reads lines until one starts with `prefix`; exits at the end of the file.
void skip_past_line_starting(FILE* jedec, const char* prefix) {
    char line[jedec_line_buffer_size];
    do {
        if (std::fgets(line, jedec_line_read_limit, jedec) == nullptr) exit_input_format_error();
    } while (!starts_with(line, prefix));
}

void read_fuse_line(FILE* jedec, char* line) {
    if (std::fgets(line, jedec_line_read_limit, jedec) == nullptr) exit_input_format_error();
}

}  // namespace

void exit_input_format_error() {
    std::printf("input format err.\n");
    std::exit(-1);
}

void seek_fuse_map(FILE* jedec) {
    skip_past_line_starting(jedec, device_line);
    skip_past_line_starting(jedec, map_line);
}

void read_fuse_image(FILE* jedec, fuse_layout layout, int row, int column, char control,
                     fuse_image* image) {
    char line[jedec_line_buffer_size];
    read_fuse_line(jedec, line);
    if (encode_fuse_line(line, layout, row, column, control, image) != 0)
        exit_input_format_error();
}

void read_fuse_images(FILE* jedec, fuse_layout layout, int row, int column,
                      fuse_image* under_0, fuse_image* under_1) {
    char line[jedec_line_buffer_size];
    read_fuse_line(jedec, line);
    if (encode_fuse_line(line, layout, row, column, '0', under_0) != 0 ||
        encode_fuse_line(line, layout, row, column, '1', under_1) != 0)
        exit_input_format_error();
}
