#include "app/file_names.h"

#include <cstdio>
#include <cstring>

namespace kodrik {

namespace {

// snprintf into a full-size buffer; -1 when the text was cut.
int format_name(char (&name)[file_name_size], const char* format, const char* base) {
  int length = std::snprintf(name, file_name_size, format, base);
  return length >= 0 && length < file_name_size ? 0 : -1;
}

}  // namespace

int derive_file_names(const char* argument, char (&base_name)[file_name_size],
                      char (&svf_name)[file_name_size], char (&bytecode_name)[file_name_size]) {
  if (std::strlen(argument) >= std::size_t(file_name_size)) return -1;
  std::strcpy(base_name, argument);
  if (char* dot = std::strchr(base_name, '.')) *dot = '\0';
  if (format_name(svf_name, "%s.svf", base_name) != 0) return -1;
  return format_name(bytecode_name, "%s.xsvf", base_name);
}

bool names_an_output(const char* argument, const char* svf_name, const char* bytecode_name) {
  return std::strcmp(argument, svf_name) == 0 || std::strcmp(argument, bytecode_name) == 0;
}

}  // namespace kodrik
