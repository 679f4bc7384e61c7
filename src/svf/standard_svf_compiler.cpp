/*
 * Compiles SVF statements one at a time into the shared byte-code buffer, tracking the player's
 * XRUNTEST, XSDRSIZE and XTDOMASK so that each record is sent only when its value changes. A data
 * scan is held in pending instead of being written, because only the next statement shows whether
 * a RUNTEST wait belongs in its XRUNTEST; every other statement first sends it with a wait of 0.
 * Calls must run begin_standard_stream, then compile_standard_statement for each statement, then
 * end_standard_stream; any -1 leaves the reason in problem.
 */
#include "svf/standard_svf_compiler.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "jedec/stage_file.h"

namespace kodrik {

namespace {

// Longest wait accepted; the stream could not hold the records of more.
constexpr double most_wait_units = 1e9;

int fail(standard_svf_compiler* compiler, const char* problem) {
  compiler->problem = problem;
  return -1;
}

// Stops at the first byte that does not fit, leaving the bytes before it in the buffer; the whole
// compile then fails.
int append(standard_svf_compiler* compiler, std::initializer_list<unsigned> values) {
  for (unsigned value : values)
    if (!append_to_bytecode_stream(value)) return fail(compiler, bytecode_stream_full);
  return 0;
}

int append_vector(standard_svf_compiler* compiler, const svf_vector& vector, std::uint32_t bits) {
  for (int k = 0; k < svf_vector_bytes(bits); ++k)
    if (append(compiler, {vector[std::size_t(k)]}) != 0) return -1;
  return 0;
}

bool vectors_equal(const svf_vector& a, const svf_vector& b, std::uint32_t bits) {
  for (int k = 0; k < svf_vector_bytes(bits); ++k)
    if (a[std::size_t(k)] != b[std::size_t(k)]) return false;
  return true;
}

svf_vector all_ones(std::uint32_t bits) {
  svf_vector ones{};
  for (int k = 0; k < svf_vector_bytes(bits); ++k) ones[std::size_t(k)] = 0xff;
  // Example: for 10 bits, byte 0 becomes (1 << 2) - 1 = 3, so no bit beyond the length is set.
  if (bits % 8 != 0) ones[0] = static_cast<unsigned char>((1u << (bits % 8)) - 1);
  return ones;
}

// The scan as played: given operands over remembered ones. A TDO whose mask
// compares nothing is no comparison.
int resolve_scan(const svf_scan& given, svf_scan* remembered, svf_scan* played,
                 standard_svf_compiler* compiler) {
  if (given.length != remembered->length) {
    // The remembered TDI has the old length, so a new length needs a TDI of its own.
    if (!given.has_tdi) return fail(compiler, "scan length changed without TDI");
    remembered->length = given.length;
    // Both MASK and SMASK go back to all ones at a new length.
    remembered->mask = all_ones(given.length);
    remembered->smask = all_ones(given.length);
  }
  if (given.has_tdi) remembered->tdi = given.tdi;
  if (given.has_mask) remembered->mask = given.mask;
  if (given.has_smask) remembered->smask = given.smask;
  *played = *remembered;
  // TDO is never remembered, so a scan given without TDO compares nothing.
  played->tdo = given.tdo;
  // An all-zero mask clears has_tdo, so the scan becomes a plain XSDR or XSIR.
  played->has_tdo = given.has_tdo && !vectors_equal(played->mask, svf_vector{}, given.length);
  return 0;
}

int append_waits(standard_svf_compiler* compiler, std::uint64_t units) {
  // Example: 200000 units become three XWAITs of 65535 and one of 3395, each carrying a big-endian
  // 16-bit count.
  for (; units > 0; units -= std::min<std::uint64_t>(units, wait_units_per_record)) {
    const auto record = std::uint32_t(std::min<std::uint64_t>(units, wait_units_per_record));
    if (append(compiler, {XWAIT, record >> 8, record}) != 0) return -1;
  }
  return 0;
}

// The held-back data scan, waiting `units` after it.
int send_pending_scan(standard_svf_compiler* compiler, std::uint32_t units) {
  if (!compiler->scan_pending) return 0;
  compiler->scan_pending = false;
  const svf_scan& scan = compiler->pending;
  // player_wait starts at 0, which matches the XRUNTEST 0 that begin_standard_stream writes.
  if (units != compiler->player_wait) {
    if (append(compiler, {XRUNTEST, units >> 8, units}) != 0) return -1;
    compiler->player_wait = units;
  }
  if (scan.length != compiler->player_data_length) {
    const std::uint32_t bits = scan.length;
    if (append(compiler, {XSDRSIZE, bits >> 24, bits >> 16, bits >> 8, bits}) != 0) return -1;
    compiler->player_data_length = bits;
    // The mask the player holds was sent for the old length, so it no longer counts.
    compiler->player_mask_known = false;
  }
  if (!scan.has_tdo)
    return append(compiler, {XSDR}) != 0 ? -1 : append_vector(compiler, scan.tdi, scan.length);
  // XTDOMASK is sent only when the mask differs from the one the player already holds.
  if (!compiler->player_mask_known ||
      !vectors_equal(compiler->player_mask, scan.mask, scan.length)) {
    if (append(compiler, {XTDOMASK}) != 0 || append_vector(compiler, scan.mask, scan.length) != 0)
      return -1;
    compiler->player_mask = scan.mask;
    compiler->player_mask_known = true;
  }
  // XSDRTDO carries TDI, then the expected TDO, and compares them under the mask already in force.
  if (append(compiler, {XSDRTDO}) != 0 || append_vector(compiler, scan.tdi, scan.length) != 0)
    return -1;
  return append_vector(compiler, scan.tdo, scan.length);
}

int compile_instruction_scan(const svf_scan& given, standard_svf_compiler* compiler) {
  svf_scan scan;
  if (resolve_scan(given, &compiler->instruction, &scan, compiler) != 0) return -1;
  if (append(compiler, {scan.has_tdo ? unsigned(XSIRTDO) : unsigned(XSIR), scan.length}) != 0 ||
      append_vector(compiler, scan.tdi, scan.length) != 0)
    return -1;
  // Unlike a data scan, an instruction scan carries TDI, TDO and its mask inline, in that order.
  if (!scan.has_tdo) return 0;
  if (append_vector(compiler, scan.tdo, scan.length) != 0) return -1;
  return append_vector(compiler, scan.mask, scan.length);
}

int compile_runtest(const svf_statement& statement, standard_svf_compiler* compiler) {
  // The longer of the TCK count at the current period and the given seconds wins; for example, 10
  // TCK at 1000 ns against 0 s gives 10000 ns.
  const double ns = std::max(statement.run_tck * compiler->tck_ns, statement.run_seconds * 1e9);
  // Checked in nanoseconds before converting, so a huge wait fails instead of overflowing the unit
  // count.
  if (ns / BYTECODE_WAIT_UNIT_MIN_NS > most_wait_units)
    return fail(compiler, "RUNTEST longer than the stream can hold");
  const std::uint64_t units = wait_units(ns);
  // A wait that fits one record becomes the pending scan's XRUNTEST; otherwise the scan goes out
  // with 0 and the wait follows as XWAITs, as does any wait with no scan pending.
  if (compiler->scan_pending && units <= wait_units_per_record)
    return send_pending_scan(compiler, std::uint32_t(units));
  if (send_pending_scan(compiler, 0) != 0) return -1;
  return append_waits(compiler, units);
}

}  // namespace

std::uint64_t wait_units(double ns) {
  // A time no longer than the player already spends in Run-Test/Idle between records needs no
  // units.
  if (ns <= BYTECODE_RUN_TEST_IDLE_MIN_NS) return 0;
  // Rounded up, so a time of 2.5 units gives 3.
  return std::uint64_t(std::ceil(ns / BYTECODE_WAIT_UNIT_MIN_NS));
}

void begin_standard_stream(standard_svf_compiler* compiler) {
  *compiler = standard_svf_compiler{};
  compiler->tck_ns = svf_default_tck_ns;
  // Resets the shared buffer, so a new stream discards any earlier one held there.
  bytecode_length = 0;
  // These five bytes always fit in an empty buffer, so the result goes unchecked.
  append(compiler, {XREPEAT, 0, XRUNTEST, 0, 0});
}

int compile_standard_statement(const svf_statement& statement, standard_svf_compiler* compiler) {
  if (statement.command == svf_command::runtest) return compile_runtest(statement, compiler);
  // Any statement other than RUNTEST ends the pending scan's chance of a wait, so the scan goes
  // out under 0 first.
  if (send_pending_scan(compiler, 0) != 0) return -1;
  switch (statement.command) {
    case svf_command::sdr:
      compiler->scan_pending = true;
      return resolve_scan(statement.scan, &compiler->data, &compiler->pending, compiler);
    case svf_command::sir:
      return compile_instruction_scan(statement.scan, compiler);
    case svf_command::state_reset:
      return append(compiler, {XSTATE, XSTATE_RESET});
    case svf_command::frequency:
      // A FREQUENCY of zero or less restores the default period.
      compiler->tck_ns =
          statement.frequency_hz > 0 ? 1e9 / statement.frequency_hz : svf_default_tck_ns;
      return 0;
    default:  // STATE IDLE: every record already ends in Run-Test/Idle
      return 0;
  }
}

int end_standard_stream(standard_svf_compiler* compiler) {
  if (send_pending_scan(compiler, 0) != 0) return -1;
  return append(compiler, {XCOMPLETE});
}

stage_result standard_svf_to_bytecode(const char* svf_path, const char* bytecode_path,
                                      const content_check* expected_svf) {
  stdio_file svf;
  stage_result result = open_stage_file(svf_path, "r", &svf);
  if (result.failed) return result;
  svf_statement_reader reader{svf.get(), 1, EOF, {}};
  standard_svf_compiler compiler;
  begin_standard_stream(&compiler);

  svf_statement_text text;
  svf_statement statement;
  const char* problem = nullptr;
  int read;
  // A positive return means a statement was read; a negative one means an error with problem set.
  while ((read = read_svf_statement(&reader, &text, &problem)) > 0) {
    // A parse failure leaves problem set; otherwise the compiler's problem is the reason.
    if (parse_svf_statement(text.text, &statement, &problem) != 0 ||
        compile_standard_statement(statement, &compiler) != 0)
      return stage_failure("%s:%d: %s\n", svf_path, text.line,
                           problem != nullptr ? problem : compiler.problem);
  }
  if (read < 0) return stage_failure("%s:%d: %s\n", svf_path, text.line, problem);
  // No statement is current here, so the reader's last line is reported.
  if (end_standard_stream(&compiler) != 0)
    return stage_failure("%s:%d: %s\n", svf_path, reader.line, compiler.problem);
  // The input is closed before the check and the write; since nothing was opened for writing
  // earlier, any compile failure leaves the old byte-code file untouched.
  svf.reset();
  return write_bytecode_file(svf_path, reader.read, expected_svf, bytecode_path);
}

}  // namespace kodrik
