/*
 * Compiles SVF lines into a byte-code stream of records appended through
 * append_to_bytecode_stream. svf_to_bytecode reads the file with fgets and passes each piece to
 * compile_svf_line, which picks a rule by the line's first characters and splits the line into
 * positional words. compile_sir, compile_sdr and compile_runtest each append one record. The
 * svf_compiler is shared across lines: last_sdr_length lets a size record be written only when the
 * scan length changes, and problem holds the reason for the last failure. begin_bytecode_stream
 * must run first and end_bytecode_stream last, before the stream is written out.
 */
#include "svf/svf_compiler.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "jedec/stage_file.h"
#include "svf/svf_tokens.h"

namespace kodrik {

namespace {

int append_byte(unsigned value, svf_problem* problem) {
  // Any refusal of the append is reported as a full stream, with -1.
  if (append_to_bytecode_stream(value)) return 0;
  *problem = svf_problem::stream_too_long;
  return -1;
}

int append_bytes(std::initializer_list<unsigned> values, svf_problem* problem) {
  // Stops at the first byte that fails; bytes appended before it stay in the stream.
  for (unsigned value : values)
    if (append_byte(value, problem) != 0) return -1;
  return 0;
}

bool starts_with(const char* line, const char* prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

int fail(svf_compiler* compiler, svf_problem problem) {
  compiler->problem = problem;
  return -1;
}

// Value of one digit pair: the hex digits that begin it, 0 if none.
unsigned digit_pair_value(char high, char low) {
  int first = hex_digit_value(high);
  if (first < 0) return 0;
  int second = hex_digit_value(low);
  // A pair whose second character is not a digit gives the first digit alone. For example "3f"
  // gives 3 * 16 + 15 = 63, and "7)" gives 7.
  return second < 0 ? unsigned(first) : unsigned(first * 16 + second);
}

// Appends a data operand that must carry exactly `bytes` bytes.
int append_operand(const char* token, int bytes, svf_compiler* compiler) {
  // An empty word means the keyword was the last word on the line.
  if (token[0] == '\0') return fail(compiler, svf_problem::keyword_without_operand);
  int appended = append_hex_bytes(token, &compiler->problem);
  if (appended < 0) return -1;
  // The byte count must equal the count from the scan length: an 18-bit scan needs 3 bytes, so
  // "(03ffff)" is accepted and "(3ffff)" is refused earlier as odd.
  if (appended != bytes) return fail(compiler, svf_problem::operand_length);
  return 0;
}

// "SIR 8 TDI (fe) ;": one instruction byte, the low 8 bits of the operand.
// The player reads ceil(L / 8) bytes, so only lengths of 1 to 8 bits keep
// the stream in step.
int compile_sir(const svf_tokens& tokens, svf_compiler* compiler) {
  // Word 4 is taken as the TDI operand; word 3 is not checked.
  if (svf_token(tokens, 4)[0] == '\0') return fail(compiler, svf_problem::too_few_tokens);
  std::uint32_t length = read_svf_number(svf_token(tokens, 2), 10);
  // Text with no leading decimal digit reads as 0 and is refused here.
  if (length < 1 || length > 8) return fail(compiler, svf_problem::sir_length);
  // The + 1 steps past '('. Reading stops at the first non-hex character, so "(fe)" gives 0xfe.
  std::uint32_t value = read_svf_number(svf_token(tokens, 4) + 1, 16);
  return append_bytes({XSIR, length, value}, &compiler->problem);
}

// "SDR 18 TDI (03ffff) TDO (03fffd) MASK (000003) ;": XSDRSIZE when the
// length changed, XTDOMASK for each MASK, then XSDR or XSDRTDO.
int compile_sdr(const svf_tokens& tokens, svf_compiler* compiler) {
  if (svf_token(tokens, 4)[0] == '\0') return fail(compiler, svf_problem::too_few_tokens);
  std::uint32_t length = read_svf_number(svf_token(tokens, 2), 10);
  if (length > svf_max_scan_bits) return fail(compiler, svf_problem::sdr_length);
  // Rounds up to whole bytes: 18 bits give (18 + 7) / 8 = 3.
  int bytes = int((length + 7) / 8);

  // last_sdr_length is 0 after begin_bytecode_stream, so the first SDR writes XSDRSIZE.
  if (length != compiler->last_sdr_length) {
    // Four bytes, most significant first, each taken from the low 8 bits of its shift. For
    // example, 18 gives 0, 0, 0, 18.
    if (append_bytes({XSDRSIZE, length >> 24, length >> 16, length >> 8, length},
                     &compiler->problem) != 0)
      return -1;
    compiler->last_sdr_length = length;
  }
  // Each MASK writes its own XTDOMASK record, and these come before the XSDR or XSDRTDO record.
  for (int k = 5; k <= svf_token_slots; ++k) {
    if (std::strcmp(svf_token(tokens, k), "MASK") != 0) continue;
    // A keyword in the last slot has no slot left for its operand.
    if (k == svf_token_slots) return fail(compiler, svf_problem::keyword_without_operand);
    if (append_byte(XTDOMASK, &compiler->problem) != 0 ||
        append_operand(svf_token(tokens, k + 1), bytes, compiler) != 0)
      return -1;
  }
  int tdo = 0;
  // The search starts at word 3, so 0 can only mean that no TDO was found.
  for (int k = 3; k <= svf_token_slots && tdo == 0; ++k)
    if (std::strcmp(svf_token(tokens, k), "TDO") == 0) tdo = k;
  if (tdo == svf_token_slots) return fail(compiler, svf_problem::keyword_without_operand);

  if (append_byte(tdo == 0 ? XSDR : XSDRTDO, &compiler->problem) != 0 ||
      append_operand(svf_token(tokens, 4), bytes, compiler) != 0)
    return -1;
  // The TDI operand follows the opcode; with TDO, the expected operand comes after it.
  return tdo == 0 ? 0 : append_operand(svf_token(tokens, tdo + 1), bytes, compiler);
}

// "RUNTEST 20000 TCK;": the count divided by 16 as a 16-bit big-endian value.
int compile_runtest(const svf_tokens& tokens, svf_compiler* compiler) {
  std::uint32_t count = read_svf_number(svf_token(tokens, 2), 10);
  if (count > svf_max_runtest_count) return fail(compiler, svf_problem::runtest_count);
  // For example, 20000 gives 20000 / 16 = 1250 = 0x04e2, written as the bytes 0x04 and 0xe2. The
  // limit 0xfffff keeps count / 16 within 16 bits.
  return append_bytes({XRUNTEST, count >> 12, count >> 4}, &compiler->problem);
}

stage_result line_refused(int line_number, svf_problem problem) {
  return stage_failure("SVF line %d: %s.\n", line_number, svf_problem_text(problem));
}

}  // namespace

const char* svf_problem_text(svf_problem problem) {
  switch (problem) {
    case svf_problem::none:
      return "no problem";
    case svf_problem::too_few_tokens:
      return "fewer than four words";
    case svf_problem::keyword_without_operand:
      return "MASK or TDO without its operand";
    case svf_problem::odd_hex_digits:
      return "odd number of hex digits";
    case svf_problem::no_closing_parenthesis:
      return "hex operand without closing parenthesis";
    case svf_problem::token_too_long:
      return "word longer than 127 characters";
    case svf_problem::stream_too_long:
      return bytecode_stream_full;
    case svf_problem::sir_length:
      return "SIR length not 1 to 8 bits";
    case svf_problem::sdr_length:
      return "SDR length over 96 bits";
    case svf_problem::operand_length:
      return "hex operand does not match the scan length";
    case svf_problem::runtest_count:
      return "RUNTEST count over 1048575";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown problem";
}

int append_hex_bytes(const char* token, svf_problem* problem) {
  // An empty word means the operand was missing entirely.
  if (token[0] == '\0') {
    *problem = svf_problem::no_closing_parenthesis;
    return -1;
  }
  // The first character is skipped without checking that it is '('.
  const char* digits = token + 1;  // past the opening parenthesis
  int appended = 0;
  while (*digits != ')') {
    // Both characters of the pair are checked before the pair is used, so text that ends mid-pair
    // is caught. Bytes appended before a failure remain in the stream.
    if (digits[0] == '\0' || digits[1] == '\0') {
      *problem = svf_problem::no_closing_parenthesis;
      return -1;
    }
    // A single digit before ')' is refused here; "()" appends nothing and returns 0.
    if (digits[1] == ')') {
      *problem = svf_problem::odd_hex_digits;
      return -1;
    }
    if (append_byte(digit_pair_value(digits[0], digits[1]), problem) != 0) return -1;
    ++appended;
    digits += 2;
  }
  return appended;
}

void begin_bytecode_stream(svf_compiler* compiler) {
  bytecode_length = 0;
  compiler->last_sdr_length = 0;
  compiler->problem = svf_problem::none;
  // The result is not returned, but a failure leaves compiler->problem set.
  append_bytes({XREPEAT, 8, XRUNTEST, 0x08, 0x00}, &compiler->problem);
}

int compile_svf_line(const char* line, svf_compiler* compiler) {
  // Comment lines, header and trailer lines, and any other unrecognised line produce no bytes and
  // no error.
  if (starts_with(line, "//")) return 0;
  for (const char* skipped : {"TIR", "HIR", "TDR", "HDR"})
    if (starts_with(line, skipped)) return 0;

  int (*rule)(const svf_tokens&, svf_compiler*) = nullptr;
  if (starts_with(line, "SIR"))
    rule = compile_sir;
  else if (starts_with(line, "SDR"))
    rule = compile_sdr;
  else if (starts_with(line, "RUNTEST"))
    rule = compile_runtest;
  else
    return 0;

  svf_tokens tokens;
  // Splitting fails only when one of the first ten words is too long.
  if (split_svf_tokens(line, &tokens) != 0) return fail(compiler, svf_problem::token_too_long);
  return rule(tokens, compiler);
}

int end_bytecode_stream(svf_compiler* compiler) {
  return append_byte(XCOMPLETE, &compiler->problem);
}

stage_result svf_to_bytecode(const char* svf_path, const char* bytecode_path,
                             const content_check* expected_svf) {
  stdio_file svf;
  stage_result result = open_stage_file(svf_path, "r", &svf);
  if (result.failed) return result;
  svf_compiler compiler;
  begin_bytecode_stream(&compiler);

  char line[svf_line_buffer_size];
  int line_number = 1;
  content_check read;
  // Reading one character fewer than the buffer holds lets a line that is too long arrive in
  // pieces. Each piece is compiled on its own.
  while (std::fgets(line, svf_line_read_limit, svf.get()) != nullptr) {
    // The check covers every byte read, including pieces of long lines.
    add_to_content_check(&read, line, std::strlen(line));
    if (compile_svf_line(line, &compiler) != 0) return line_refused(line_number, compiler.problem);
    // A line longer than one read arrives in pieces that share its number.
    if (std::strchr(line, '\n') != nullptr) ++line_number;
  }
  if (end_bytecode_stream(&compiler) != 0) return line_refused(line_number, compiler.problem);
  // The SVF file is closed before the stream is written out.
  svf.reset();
  return write_bytecode_file(svf_path, read, expected_svf, bytecode_path);
}

}  // namespace kodrik
