// SVF as other tools write it: statements split at ';' and parsed into a
// small struct. Comments ("//" or "!" to the end of the line) are dropped, a
// statement may run over several lines and a line may hold several.
// Keywords are read in any case. Only what the board can play is accepted;
// every refusal names what is wrong, for a "FILE:LINE: what" message.
#ifndef KODRIK_SVF_SVF_STATEMENT_H
#define KODRIK_SVF_SVF_STATEMENT_H

#include <array>
#include <cstdint>
#include <cstdio>

#include "file_safety.h"
#include "protocol/bytecode.h"

namespace kodrik {

// Longest statement text kept, comments and line ends left out.
constexpr int svf_statement_size = 2048;

// Reads statements from an SVF file one at a time.
struct svf_statement_reader {
  FILE* file;
  int line;            // line number of the next character read, from 1
  int held = EOF;      // a character looked at and put back, read next
  content_check read;  // every byte taken from the file so far
};

struct svf_statement_text {
  char text[svf_statement_size];  // without the ';'
  int line;                       // line on which the statement begins
};

// Reads the next statement. Returns 1 with *statement filled, 0 at the end of
// the file, or -1 with *problem set (statement too long, text after the last
// ';'); statement->line then tells where.
int read_svf_statement(svf_statement_reader* reader, svf_statement_text* statement,
                       const char** problem);

enum class svf_command {
  sir,
  sdr,
  runtest,
  state_reset,
  state_idle,
  frequency,
  ignored,  // TRST OFF, ENDIR/ENDDR IDLE, HIR/HDR/TIR/TDR 0: nothing to play
};

// One operand vector, most significant byte first, ceil(length / 8) bytes.
using svf_vector = std::array<unsigned char, BYTECODE_MAX_VECTOR_BYTES>;

struct svf_scan {
  std::uint32_t length;  // bits
  bool has_tdi, has_tdo, has_mask, has_smask;
  svf_vector tdi, tdo, mask, smask;
};

struct svf_statement {
  svf_command command;
  svf_scan scan;        // sir, sdr
  double run_tck;       // runtest: TCK count (0 when only a time is given)
  double run_seconds;   // runtest: minimum time; frequency: unused
  double frequency_hz;  // frequency: 0 for FREQUENCY without a value
};

// Bytes of a vector of `bits`.
constexpr int svf_vector_bytes(std::uint32_t bits) { return int((bits + 7) / 8); }

// Parses one statement. Returns 0, or -1 with *problem set.
int parse_svf_statement(const char* text, svf_statement* statement, const char** problem);

}  // namespace kodrik

#endif
