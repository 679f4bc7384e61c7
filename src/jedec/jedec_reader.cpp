#include "jedec/jedec_reader.h"

#include <cstring>

namespace kodrik {

namespace {

constexpr char device_line[] = "N DEVICE XC9572XL";
constexpr char map_line[] = "N PPMAP 38 8*";

stage_result input_format_error() { return stage_failure("input format err.\n"); }

bool starts_with(const char* line, const char* prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// Reads lines until one starts with `prefix`; the end of the file fails.
stage_result skip_past_line_starting(FILE* jedec, const char* prefix) {
  char line[jedec_line_buffer_size];
  do {
    if (std::fgets(line, jedec_line_read_limit, jedec) == nullptr) return input_format_error();
  } while (!starts_with(line, prefix));
  return stage_done();
}

bool read_fuse_line(FILE* jedec, char* line) {
  return std::fgets(line, jedec_line_read_limit, jedec) != nullptr;
}

}  // namespace

stage_result seek_fuse_map(FILE* jedec) {
  stage_result result = skip_past_line_starting(jedec, device_line);
  if (result.failed) return result;
  return skip_past_line_starting(jedec, map_line);
}

stage_result read_fuse_image(FILE* jedec, fuse_layout layout, int row, int column, char control,
                             fuse_image* image) {
  char line[jedec_line_buffer_size];
  if (!read_fuse_line(jedec, line) ||
      encode_fuse_line(line, layout, row, column, control, image) != 0)
    return input_format_error();
  return stage_done();
}

stage_result read_fuse_images(FILE* jedec, fuse_layout layout, int row, int column,
                              fuse_image* under_0, fuse_image* under_1) {
  char line[jedec_line_buffer_size];
  if (!read_fuse_line(jedec, line) ||
      encode_fuse_line(line, layout, row, column, '0', under_0) != 0 ||
      encode_fuse_line(line, layout, row, column, '1', under_1) != 0)
    return input_format_error();
  return stage_done();
}

}  // namespace kodrik
