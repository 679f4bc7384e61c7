/*
 * Derives the SVF and byte-code names from the JEDEC argument and refuses outputs that would
 * overwrite it. Each name lives in a fixed file_name_size buffer that is checked for truncation.
 */
#include "app/file_names.h"

#include <cstdio>
#include <cstring>

#include "file_safety.h"

namespace kodrik {

namespace {

// snprintf into a full-size buffer; -1 when the text was cut.
int format_name(char (&name)[file_name_size], const char* format, const char* base) {
  int length = std::snprintf(name, file_name_size, format, base);
  // snprintf returns the untruncated length: a 124-character base plus ".svf" makes 128 and fails.
  return length >= 0 && length < file_name_size ? 0 : -1;
}

// Windows file names ignore case: there X.SVF and x.svf are one file.
bool same_name(const char* a, const char* b) {
#ifdef _WIN32
  return _stricmp(a, b) == 0;
#else
  return std::strcmp(a, b) == 0;
#endif
}

}  // namespace

int derive_file_names(const char* argument, char (&base_name)[file_name_size],
                      char (&svf_name)[file_name_size], char (&bytecode_name)[file_name_size]) {
  // This test keeps strcpy in bounds: up to 127 characters fit with the terminator.
  if (std::strlen(argument) >= std::size_t(file_name_size)) return -1;
  std::strcpy(base_name, argument);
  if (char* dot = std::strchr(base_name, '.')) *dot = '\0';
  if (format_name(svf_name, "%s.svf", base_name) != 0) return -1;
  return format_name(bytecode_name, "%s.xsvf", base_name);
}

bool names_an_output(const char* argument, const char* svf_name, const char* bytecode_name) {
  return same_name(argument, svf_name) || same_name(argument, bytecode_name);
}

stage_result check_output_names(const char* argument, const char* svf_name,
                                const char* bytecode_name) {
  if (names_an_output(argument, svf_name, bytecode_name))
    return stage_failure("%s would be overwritten by its own output.\n", argument);
  // The name comparison runs first, then the two path checks, the second only when the first
  // passes.
  stage_result result = check_output_path(svf_name, argument);
  if (result.failed) return result;
  return check_output_path(bytecode_name, argument);
}

}  // namespace kodrik
