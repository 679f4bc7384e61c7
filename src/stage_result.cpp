/*
 * Builds a failed stage_result with a printf-formatted message, cut to fit the fixed buffer and
 * always terminated.
 */
#include "stage_result.h"

#include <cstdarg>
#include <cstdio>

namespace kodrik {

stage_result stage_failure(const char* format, ...) {
  stage_result result{};
  result.failed = true;
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(result.message, sizeof result.message, format, arguments);
  va_end(arguments);
  return result;
}

}  // namespace kodrik
