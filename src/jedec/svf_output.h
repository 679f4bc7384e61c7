// The SVF file a translator writes, with a check of every byte it wrote, so
// that the compiler can tell this run's program from a file another run (or
// anyone) wrote under the same name in between.
#ifndef KODRIK_JEDEC_SVF_OUTPUT_H
#define KODRIK_JEDEC_SVF_OUTPUT_H

#include <cstdio>

#include "file_safety.h"

namespace kodrik {

struct svf_output {
  FILE* file;
  content_check written;
};

// Longer than any line either translator writes (the longest is 81
// characters).
constexpr int svf_output_line_size = 128;

// Writes one formatted piece of text to the file and adds it to the check.
[[gnu::format(printf, 2, 3)]] void emit(svf_output& svf, const char* format, ...);

}  // namespace kodrik

#endif
