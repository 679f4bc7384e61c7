#include "jedec/svf_output.h"

#include <cstdarg>

namespace kodrik {

void emit(svf_output& svf, const char* format, ...) {
  char text[svf_output_line_size];
  std::va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  const std::size_t count = length < 0 ? 0 : std::size_t(length);
  std::fwrite(text, 1, count, svf.file);
  add_to_content_check(&svf.written, text, count);
}

}  // namespace kodrik
