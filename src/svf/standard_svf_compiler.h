// SVF with standard timing to a byte-code stream: for SVF files of other
// tools and for the --fast write.
//
// A RUNTEST waits in Run-Test/Idle where it stands, after the scan before it
// and before the next. The player waits its run-test value after every data
// scan, so a data scan followed by a RUNTEST gets an XRUNTEST of that wait
// in front of it and every other data scan runs under 0; a wait after an
// instruction scan, at the start, or longer than one record holds becomes
// XWAIT records. TDI, MASK and SMASK are remembered per scan type while the
// length stays the same, MASK going back to all ones when it changes; TDO
// is compared only where it is given. No scan is retried: SVF has no
// retries, and a repeated read is not the same read on this chip.
#ifndef KODRIK_SVF_STANDARD_SVF_COMPILER_H
#define KODRIK_SVF_STANDARD_SVF_COMPILER_H

#include <cstdint>

#include "file_safety.h"
#include "stage_result.h"
#include "svf/bytecode_buffer.h"
#include "svf/svf_statement.h"

namespace kodrik {

// TCK period when the file sets no FREQUENCY (1 MHz).
constexpr double svf_default_tck_ns = 1000.0;
// The most wait units one XRUNTEST or XWAIT record carries.
constexpr std::uint32_t wait_units_per_record = 0xffff;

struct standard_svf_compiler {
  double tck_ns;               // TCK period by which a count of TCK becomes time
  svf_scan instruction, data;  // what SIR and SDR remember
  // The player's state as the records so far leave it.
  std::uint32_t player_wait;         // XRUNTEST value
  std::uint32_t player_data_length;  // XSDRSIZE value, 0 before the first
  bool player_mask_known;            // XTDOMASK sent for that length
  svf_vector player_mask;
  // A data scan held back until the next statement shows whether it waits.
  bool scan_pending;
  svf_scan pending;
  const char* problem;  // why the last failing call failed
};

// Wait units for a time in nanoseconds, rounded up; none for a time the
// player spends in Run-Test/Idle between records anyway (a verify read's
// "RUNTEST 1 TCK" at 1 MHz).
std::uint64_t wait_units(double ns);

// Starts a stream with the opening records (XREPEAT 0, XRUNTEST 0).
void begin_standard_stream(standard_svf_compiler* compiler);
// Returns 0, or -1 with compiler->problem set.
int compile_standard_statement(const svf_statement& statement, standard_svf_compiler* compiler);
// Sends what is held back and appends XCOMPLETE; 0 or -1 as above.
int end_standard_stream(standard_svf_compiler* compiler);

// Compiles the whole SVF file `svf_path` before writing anything, then
// writes the stream to `bytecode_path`. When `expected_svf` is given, the SVF
// read must match it byte for byte, or "<svf_path> is not what this run
// wrote: not sent.\n" and the byte-code file is left as it was. Fails
// otherwise with the messages of stage_file.h, "<svf_path>:<line>:
// <problem>\n" or "Can't write <path> file.\n".
stage_result standard_svf_to_bytecode(const char* svf_path, const char* bytecode_path,
                                      const content_check* expected_svf = nullptr);

}  // namespace kodrik

#endif
