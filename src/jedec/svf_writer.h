// JEDEC fuse map to SVF program for one XC9572XL.
//
// The SVF program erases the chip, programs every fuse word under 'fpgm' and
// reads every word back under 'fvfy' one scan late; a completed file always
// has 5,020 lines. Every line is a "//" comment or one whole SIR, SDR,
// RUNTEST, TIR, HIR, TDR or HDR statement.
#ifndef KODRIK_JEDEC_SVF_WRITER_H
#define KODRIK_JEDEC_SVF_WRITER_H

#include <array>

#include "file_safety.h"
#include "stage_result.h"

namespace kodrik {

constexpr int svf_preamble_lines = 29;
constexpr int svf_verify_preamble_lines = 5;
constexpr int svf_postamble_lines = 17;
constexpr int svf_program_lines = 5020;

// Chain and IDCODE checks, protect check, 'ispen', bulk erase, then the
// 'fpgm' instruction under which the program pass runs.
extern const std::array<const char*, svf_preamble_lines> svf_preamble;
// 'ispen' again, then the 'fvfy' instruction for the verify pass.
extern const std::array<const char*, svf_verify_preamble_lines> svf_verify_preamble;
// 'conld' to load the new configuration, then bypass.
extern const std::array<const char*, svf_postamble_lines> svf_postamble;

// Reads the JEDEC file `jedec_path` and writes the SVF program to `svf_path`
// (never through a link, nor into the JEDEC file); when `written` is given,
// sets it to the check of every byte written. Fails with the messages of
// stage_file.h, "input format err.\n" or "Can't write <path> file.\n"; the
// SVF file then keeps the lines written before the failure.
stage_result jed_to_svf(const char* jedec_path, const char* svf_path,
                        content_check* written = nullptr);

}  // namespace kodrik

#endif
