// The SVF file a translator writes, with a check of every byte it wrote, so
// that the compiler can tell this run's program from a file another run (or
// anyone) wrote under the same name in between.
#ifndef KODRIK_JEDEC_SVF_OUTPUT_H
#define KODRIK_JEDEC_SVF_OUTPUT_H

#include <cstdio>

#include "file_safety.h"
#include "jedec/stage_file.h"
#include "stage_result.h"

namespace kodrik {

struct svf_output {
  FILE* file;
  content_check written;
};

// Longer than any line either translator writes (the longest is 81
// characters).
constexpr int svf_output_line_size = 128;

// How both translators start: opens the JEDEC file `jedec_path` and the SVF
// output `svf_path` (never the JEDEC file under another name), then seeks the
// fuse map. The output is opened before the map is read, so a refused map
// still leaves an empty SVF file.
stage_result open_translation_files(const char* jedec_path, const char* svf_path, stdio_file* jedec,
                                    stdio_file* svf_file);

// Writes one formatted piece of text to the file and adds it to the check.
[[gnu::format(printf, 2, 3)]] void emit(svf_output& svf, const char* format, ...);

}  // namespace kodrik

#endif
