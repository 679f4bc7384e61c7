// What a run was asked to do: which file, and how it becomes a stream.
//
// `kodrik design.jed` writes the system's own SVF; `kodrik --fast design.jed`
// writes one with standard timing; `kodrik design.svf` (any case of the
// suffix) plays an SVF file written by another tool, with standard timing
// whether or not --fast is given.
#ifndef KODRIK_APP_RUN_OPTIONS_H
#define KODRIK_APP_RUN_OPTIONS_H

#include "stage_result.h"

namespace kodrik {

enum class input_mode { jedec, fast_jedec, svf };

struct run_options {
  const char* input;
  input_mode mode;
};

// Reads "FILE" or "--fast FILE" (either order). Returns 0, or -1 when the
// arguments are anything else.
int parse_run_options(int argc, char** argv, run_options* options);

// The translation stages of the mode: JEDEC to SVF (unless the input is
// SVF), then SVF to the byte-code file.
stage_result translate_input(const run_options& options, const char* svf_name,
                             const char* bytecode_name);

}  // namespace kodrik

#endif
