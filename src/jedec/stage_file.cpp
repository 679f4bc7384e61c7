/*
 * Wraps the file_safety.h openers so that each stage gets an owned stream, and closes written
 * files with one shared error message.
 */
#include "jedec/stage_file.h"

#include "file_safety.h"

namespace kodrik {

stage_result open_stage_file(const char* path, const char* mode, stdio_file* file) {
  std::FILE* opened = nullptr;
  stage_result result = open_input_file(path, mode, &opened);
  // Reset runs whether or not the open succeeded, so *file takes whatever pointer the opener left,
  // starting from null.
  file->reset(opened);
  return result;
}

stage_result open_output_stage_file(const char* path, const char* mode, const char* input_path,
                                    stdio_file* file) {
  std::FILE* opened = nullptr;
  stage_result result = open_output_file(path, mode, input_path, &opened);
  file->reset(opened);
  return result;
}

stage_result close_written_file(stdio_file& file, const char* path) {
  // The error flag must be read before fclose releases the stream; a failed close also counts,
  // since buffered output is flushed then.
  bool failed = std::ferror(file.get()) != 0;
  if (std::fclose(file.release()) != 0) failed = true;
  if (failed) return stage_failure("Can't write %s file.\n", path);
  return stage_done();
}

}  // namespace kodrik
