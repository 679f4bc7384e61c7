#include "jedec/stage_file.h"

namespace kodrik {

stage_result open_stage_file(const char* path, const char* mode, stdio_file* file) {
  file->reset(std::fopen(path, mode));
  if (*file == nullptr) return stage_failure("Can't open %s file.\n", path);
  return stage_done();
}

stage_result close_written_file(stdio_file& file, const char* path) {
  bool failed = std::ferror(file.get()) != 0;
  if (std::fclose(file.release()) != 0) failed = true;
  if (failed) return stage_failure("Can't write %s file.\n", path);
  return stage_done();
}

}  // namespace kodrik
