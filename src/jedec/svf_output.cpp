/*
 * Opens the JEDEC input and the SVF output for both translators, and sends every SVF write through
 * emit so that the bytes written and the content check always match.
 */
#include "jedec/svf_output.h"

#include <cstdarg>

#include "jedec/jedec_reader.h"

namespace kodrik {

stage_result open_translation_files(const char* jedec_path, const char* svf_path, stdio_file* jedec,
                                    stdio_file* svf_file) {
  stage_result result = open_stage_file(jedec_path, "r", jedec);
  if (result.failed) return result;
  result = open_output_stage_file(svf_path, "w", jedec_path, svf_file);
  if (result.failed) return result;
  return seek_fuse_map(jedec->get());
}

void emit(svf_output& svf, const char* format, ...) {
  char text[svf_output_line_size];
  std::va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // A negative vsnprintf result counts as zero bytes, so neither the file nor the check receives
  // any text.
  const std::size_t count = length < 0 ? 0 : std::size_t(length);
  std::fwrite(text, 1, count, svf.file);
  add_to_content_check(&svf.written, text, count);
}

}  // namespace kodrik
