// JEDEC fuse map to an SVF program with standard timing (kodrik --fast).
//
// The same erase, program and verify as the system's own SVF, but each wait
// stands where the chip needs it and nowhere else: 200 ms in Run-Test/Idle
// after the erase strobe, 20 ms after each row's last word, 1 TCK between
// verify reads, 100 TCK after leaving ISP mode. The erase check shifts
// control 01, which reads the status without starting another erase; the
// first word of each row after the first, and a closing status scan, check
// that the row before it was programmed; the verify pass compares every
// word in all 50 bits.
#ifndef KODRIK_JEDEC_FAST_SVF_WRITER_H
#define KODRIK_JEDEC_FAST_SVF_WRITER_H

#include <array>

#include "file_safety.h"
#include "stage_result.h"

namespace kodrik {

// TAP set-up, IDCODE and protect checks, ISP enable, erase and its check,
// then the program instruction.
extern const std::array<const char*, 16> fast_svf_preamble;

// Reads the JEDEC file `jedec_path` twice and writes the SVF program to
// `svf_path`; when `written` is given, sets it to the check of every byte
// written. Fails as jed_to_svf does.
stage_result jed_to_fast_svf(const char* jedec_path, const char* svf_path,
                             content_check* written = nullptr);

}  // namespace kodrik

#endif
