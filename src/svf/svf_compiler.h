// SVF program to byte-code stream.
//
// A line compiler for the SVF subset the translator writes, not a general SVF
// reader: a command is recognised by the first characters of its line and its
// operands by their position among the line's words. SIR, SDR and RUNTEST
// lines produce records; every other line is passed over. Lines whose layout
// would put the stream out of step with the player, or reach outside a
// buffer, are refused with the problem and the line number.
#ifndef KODRIK_SVF_SVF_COMPILER_H
#define KODRIK_SVF_SVF_COMPILER_H

#include <cstdint>

#include "file_safety.h"
#include "stage_result.h"
#include "svf/bytecode_buffer.h"

namespace kodrik {

constexpr int svf_line_buffer_size = 1024;
constexpr int svf_line_read_limit = svf_line_buffer_size - 1;
constexpr int svf_token_slots = 10;
constexpr int svf_token_size = 128;  // 127 characters and the terminator

// The longest scan the player holds, in bits.
constexpr std::uint32_t svf_max_scan_bits = 8u * BYTECODE_MAX_VECTOR_BYTES;
// The largest RUNTEST count the 16-bit run-test operand carries (count / 16).
constexpr std::uint32_t svf_max_runtest_count = 0xfffffu;

enum class svf_problem {
  none,
  too_few_tokens,
  keyword_without_operand,
  odd_hex_digits,
  no_closing_parenthesis,
  token_too_long,
  stream_too_long,
  sir_length,
  sdr_length,
  operand_length,
  runtest_count,
};

// Text naming the problem, without line number or newline.
const char* svf_problem_text(svf_problem problem);

struct svf_compiler {
  std::uint32_t last_sdr_length;  // length of the last XSDRSIZE written
  svf_problem problem;            // why the last failing call failed
};

// Starts a new stream (length back to 0; later bytes keep their content)
// with the opening records (XREPEAT 8, XRUNTEST 0x0800).
void begin_bytecode_stream(svf_compiler* compiler);

// Compiles one line as read (at most 1,022 characters). Returns 0, or -1
// with compiler->problem set.
int compile_svf_line(const char* line, svf_compiler* compiler);

// Appends the final XCOMPLETE. Returns 0, or -1 when the stream is full.
int end_bytecode_stream(svf_compiler* compiler);

// Appends the bytes of an SVF hex operand such as "(03ffff)", two digits per
// byte, first pair first. Returns the number of bytes appended, or -1 with
// *problem set when the operand has an odd number of digits, no closing
// parenthesis, or would pass the end of the stream.
int append_hex_bytes(const char* token, svf_problem* problem);

// Compiles the SVF file `svf_path` and writes the stream to `bytecode_path`
// (never through a link, nor into the SVF file). When `expected_svf` is
// given, the SVF read must match it byte for byte, or "<svf_path> is not
// what this run wrote: not sent.\n". Fails otherwise with the messages of
// stage_file.h, "SVF line <n>: <problem>.\n" or "Can't write <path> file.\n";
// a refused SVF file leaves the byte-code file as it was.
stage_result svf_to_bytecode(const char* svf_path, const char* bytecode_path,
                             const content_check* expected_svf = nullptr);

}  // namespace kodrik

#endif
