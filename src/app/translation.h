// How the write's input becomes the byte-code file.
//
// `kodrik design.jed` writes the system's own SVF; `kodrik --fast design.jed`
// writes one with standard timing; `kodrik design.svf` (any case of the
// suffix) plays an SVF file written by another tool, with standard timing
// whether or not --fast is given.
#ifndef KODRIK_APP_TRANSLATION_H
#define KODRIK_APP_TRANSLATION_H

#include "app/options.h"
#include "stage_result.h"

namespace kodrik {

// The translation stages of the chosen write: JEDEC to SVF (unless the input
// is SVF), then SVF to the byte-code file.
stage_result translate_input(const options& chosen, const char* svf_name,
                             const char* bytecode_name);

}  // namespace kodrik

#endif
