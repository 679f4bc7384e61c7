// The SVF line compiler: the records each kind of line gives, the lines it
// refuses, and the limits of the byte-code buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "svf/svf_compiler.h"
#include "svf/svf_tokens.h"

namespace {

using namespace kodrik;

using bytes = std::vector<unsigned char>;

// Every stream opens with a two-byte XREPEAT record of count 8 and a three-byte XRUNTEST record of
// 0x0800; compile_lines checks these five bytes and strips them.
const bytes opening = {0x07, 0x08, 0x04, 0x08, 0x00};

// Compiles `lines` as one stream and gives the bytes between the opening
// records and the final XCOMPLETE.
bytes compile_lines(const std::vector<std::string>& lines) {
  // A fresh compiler each call, so no SDR length or problem carries over from an earlier stream.
  svf_compiler compiler;
  begin_bytecode_stream(&compiler);
  for (const std::string& line : lines) {
    EXPECT_EQ(compile_svf_line(line.c_str(), &compiler), 0)
        << line << ": " << svf_problem_text(compiler.problem);
  }
  EXPECT_EQ(end_bytecode_stream(&compiler), 0);
  // The compiler writes into the shared bytecode_buffer and bytecode_length, so the copy must be
  // taken after end_bytecode_stream and before any other stream begins.
  bytes stream(bytecode_buffer, bytecode_buffer + bytecode_length);
  // At least the opening plus the one-byte XCOMPLETE (0x00); a shorter stream would make the
  // slices below run backwards.
  EXPECT_GE(stream.size(), opening.size() + 1);
  EXPECT_EQ(bytes(stream.begin(), stream.begin() + 5), opening);
  EXPECT_EQ(stream.back(), 0x00);
  return bytes(stream.begin() + 5, stream.end() - 1);
}

// Each case's name goes to SCOPED_TRACE, so a mismatch names its case.
struct record_case {
  const char* name;
  std::vector<std::string> lines;
  bytes records;
};

TEST(SvfCompiler, RecordsOfEachLineKind) {
  const std::string sdr18 = "SDR 18 TDI (03ffff) SMASK (03ffff) ;";
  // The RUNTEST counts are divided by 16 and truncated: 300000 gives 18750 = 0x493e, 100 gives 6,
  // 1 gives 0, and 1048575 gives 65535 = 0xffff. A line with a leading blank or a lower-case
  // command gives no record. XSDRSIZE (0x08) holds the bit count in four big-endian bytes, and is
  // written again only when the length changes.
  const record_case cases[] = {
      {"nothing", {}, {}},
      {"comments and header/trailer lines",
       {"// a comment", "//Loading device", "TIR 0 ;", "HIR 0 ;", "TDR 0 ;", "HDR 0 ;"},
       {}},
      {"other commands and blank lines",
       {"", "\n", "ENDIR IDLE;", "STATE RESET;", "FREQUENCY 1E6 HZ;", "TRST OFF;", "! note",
        "sir 8 TDI (ff) ;"},
       {}},
      {"leading blank", {" SIR 8 TDI (ff) ;"}, {}},
      {"SIR", {"SIR 8 TDI (fe) ;"}, {0x02, 0x08, 0xfe}},
      {"SIR keeps only TDI",
       {"SIR 8 TDI (ff) SMASK (ff) TDO (01) MASK (e3) ;"},
       {0x02, 0x08, 0xff}},
      {"SIR shorter instruction", {"SIR 5 TDI (1f) ;"}, {0x02, 0x05, 0x1f}},
      {"SIR operand keeps its low byte", {"SIR 8 TDI (1fe) ;"}, {0x02, 0x08, 0xfe}},
      {"SDR 32 with TDO and MASK",
       {"SDR 32 TDI (00000000) SMASK (00000000) TDO (f9604093) MASK (0fffffff) ;"},
       {0x08, 0, 0, 0, 0x20, 0x01, 0x0f, 0xff, 0xff, 0xff, 0x09, 0, 0, 0, 0, 0xf9, 0x60, 0x40,
        0x93}},
      {"SDR 6", {"SDR 6 TDI (01) SMASK (00) ;"}, {0x08, 0, 0, 0, 0x06, 0x03, 0x01}},
      {"same length shares one XSDRSIZE",
       {sdr18, sdr18},
       {0x08, 0, 0, 0, 0x12, 0x03, 0x03, 0xff, 0xff, 0x03, 0x03, 0xff, 0xff}},
      {"mask then compare",
       {sdr18, "SDR 18 TDI (03ffff) TDO (03fffd) MASK (000003) ;"},
       {0x08, 0,    0,    0,    0x12, 0x03, 0x03, 0xff, 0xff, 0x01,
        0x00, 0x00, 0x03, 0x09, 0x03, 0xff, 0xff, 0x03, 0xff, 0xfd}},
      {"keyword order does not change record order",
       {"SDR 8 TDI (a5) MASK (0f) TDO (5a) ;"},
       {0x08, 0, 0, 0, 0x08, 0x01, 0x0f, 0x09, 0xa5, 0x5a}},
      {"every MASK writes its record",
       {"SDR 8 TDI (a5) MASK (0f) MASK (f0) ;"},
       {0x08, 0, 0, 0, 0x08, 0x01, 0x0f, 0x01, 0xf0, 0x03, 0xa5}},
      {"SMASK is not MASK", {"SDR 8 TDI (a5) SMASK (0f) ;"}, {0x08, 0, 0, 0, 0x08, 0x03, 0xa5}},
      {"first SDR of length 0 writes no XSDRSIZE", {"SDR 0 TDI () ;"}, {0x03}},
      {"semicolon against the operand", {"SDR 8 TDI (c3);"}, {0x08, 0, 0, 0, 0x08, 0x03, 0xc3}},
      {"upper-case hex", {"SDR 16 TDI (ABcd) ;"}, {0x08, 0, 0, 0, 0x10, 0x03, 0xab, 0xcd}},
      {"50-bit scan with TDO and MASK",
       {"SDR 50 TDI (00000400000003) TDO (00000000000001) MASK (03ffffffffffff) ;"},
       {0x08, 0,    0,    0,    0x32, 0x01, 0x03, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x09,
        0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {"RUNTEST 300000", {"RUNTEST 300000 TCK;"}, {0x04, 0x49, 0x3e}},
      {"RUNTEST 20000", {"RUNTEST 20000 TCK;"}, {0x04, 0x04, 0xe2}},
      {"RUNTEST 100", {"RUNTEST 100 TCK;"}, {0x04, 0x00, 0x06}},
      {"RUNTEST 1", {"RUNTEST 1 TCK;"}, {0x04, 0x00, 0x00}},
      {"RUNTEST largest count", {"RUNTEST 1048575 TCK;"}, {0x04, 0xff, 0xff}},
      {"tabs and CR separate words", {"SIR\t8\tTDI\t(e8)\t;\r\n"}, {0x02, 0x08, 0xe8}},
  };
  // Each case compiles as its own stream, so the first SDR of every case writes its XSDRSIZE.
  for (const record_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compile_lines(c.lines), c.records);
  }
}

struct refused_case {
  const char* line;
  svf_problem problem;
};

TEST(SvfCompiler, RefusesLinesThatBreakTheLayout) {
  // 128 characters overflows a word slot; 127, used below, is the longest that fits.
  const std::string long_word(128, 'x');
  const std::string longest_word(127, 'x');
  const std::string long_operand = "(" + std::string(126, '0') + ")";
  const std::string long_sir = "SIR 8 TDI (ff) " + long_word + " ;";
  const std::string long_sdr_operand = "SDR 8 TDI " + long_operand + " ;";
  // The long word is the eleventh, past the ten words that are read, so it never trips
  // token_too_long.
  const std::string fine_eleventh_word = "SIR 8 TDI (ff) 5 6 7 8 9 10 " + long_word;
  // A keyword standing as the last word read has no operand after it. A parenthesis left open,
  // even at the line's end, is no_closing_parenthesis. An operand must have exactly (bits + 7) / 8
  // bytes: 16 bits cannot take one byte. SIR is refused past 8 bits and at 0, SDR past 96, RUNTEST
  // past 1048575 cycles.
  const refused_case cases[] = {
      {"SIR 8 ;", svf_problem::too_few_tokens},
      {"SIR 8 TDI", svf_problem::too_few_tokens},
      {"SDR 8 TDI", svf_problem::too_few_tokens},
      {"SDR", svf_problem::too_few_tokens},
      {"SDR 8 TDI (00) 5 6 7 8 9 MASK", svf_problem::keyword_without_operand},
      {"SDR 8 TDI (00) 5 6 7 8 9 TDO", svf_problem::keyword_without_operand},
      {"SDR 8 TDI (00) TDO", svf_problem::keyword_without_operand},
      {"SDR 8 TDI (00) MASK ;", svf_problem::no_closing_parenthesis},
      {"SDR 12 TDI (fff) ;", svf_problem::odd_hex_digits},
      {"SDR 8 TDI (f) ;", svf_problem::odd_hex_digits},
      {"SDR 8 TDI (ff ;", svf_problem::no_closing_parenthesis},
      {"SDR 8 TDI (f", svf_problem::no_closing_parenthesis},
      {"SDR 8 TDI ( ;", svf_problem::no_closing_parenthesis},
      {"SDR 16 TDI (ff) ;", svf_problem::operand_length},
      {"SDR 8 TDI (ffff) ;", svf_problem::operand_length},
      {"SDR 8 TDI (ff) TDO (0000) ;", svf_problem::operand_length},
      {"SDR 8 TDI (ff) MASK () ;", svf_problem::operand_length},
      {"SDR 97 TDI (01ffffffffffffffffffffffff) ;", svf_problem::sdr_length},
      {"SDR 99999999999 TDI (00) ;", svf_problem::sdr_length},
      {"SIR 9 TDI (1ff) ;", svf_problem::sir_length},
      {"SIR 16 TDI (ffff) ;", svf_problem::sir_length},
      {"SIR 0 TDI () ;", svf_problem::sir_length},
      {"RUNTEST 1048576 TCK;", svf_problem::runtest_count},
      {"RUNTEST 99999999999 TCK;", svf_problem::runtest_count},
      {long_sir.c_str(), svf_problem::token_too_long},
      {long_sdr_operand.c_str(), svf_problem::token_too_long},
  };
  // A refused line returns -1 and leaves the reason in compiler.problem.
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.line);
    svf_compiler compiler;
    begin_bytecode_stream(&compiler);
    EXPECT_EQ(compile_svf_line(c.line, &compiler), -1);
    EXPECT_EQ(compiler.problem, c.problem) << svf_problem_text(compiler.problem);
  }
  // Words past the tenth are never read, whatever their length; a word of
  // 127 characters fits its slot.
  svf_compiler compiler;
  begin_bytecode_stream(&compiler);
  EXPECT_EQ(compile_svf_line(fine_eleventh_word.c_str(), &compiler), 0);
  EXPECT_EQ(compile_svf_line(("SIR 8 TDI (ff) " + longest_word).c_str(), &compiler), 0);
}

// append_hex_bytes returns the number of bytes it appended after the opening, or -1. The bytes
// read before a refusal stay in the buffer: "(123)" leaves 0x12. A non-hex digit reads as no
// digit, so "(zz)" gives 0x00 and "(4z)" gives 0x04.
TEST(SvfCompiler, AppendHexBytes) {
  const struct {
    const char* token;
    int result;
    bytes appended;
  } cases[] = {
      {"(03ffff)", 3, {0x03, 0xff, 0xff}},
      {"()", 0, {}},
      {"(00);", 1, {0x00}},
      {"(a5)junk", 1, {0xa5}},
      {"(zz)", 1, {0x00}},  // not hex: the digits that begin the pair, none
      {"(4z)", 1, {0x04}},
      {"(123)", -1, {0x12}},
      {"(12", -1, {0x12}},
      {"(", -1, {}},
      {"", -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    svf_compiler compiler;
    begin_bytecode_stream(&compiler);
    // The problem is set exactly when the result is negative.
    svf_problem problem = svf_problem::none;
    EXPECT_EQ(append_hex_bytes(c.token, &problem), c.result);
    EXPECT_EQ(bytes(bytecode_buffer + 5, bytecode_buffer + bytecode_length), c.appended);
    EXPECT_EQ(problem == svf_problem::none, c.result >= 0);
  }
}

// Digits are read up to the first non-digit. Text with no digits, or a minus sign, gives 0, and
// values past 32 bits stop at 0xffffffff instead of wrapping.
TEST(SvfCompiler, NumbersReadLikeUnsigned32BitStrtoul) {
  const struct {
    const char* text;
    int base;
    std::uint32_t value;
  } cases[] = {
      {"20000", 10, 20000},
      {"8;", 10, 8},
      {"", 10, 0},
      {"TCK", 10, 0},
      {"-1", 10, 0},
      {"4294967295", 10, 0xffffffffu},
      {"4294967296", 10, 0xffffffffu},
      {"99999999999999999999999", 10, 0xffffffffu},
      {"fe)", 16, 0xfe},
      {"FFFFFFFFF", 16, 0xffffffffu},
  };
  for (const auto& c : cases) EXPECT_EQ(read_svf_number(c.text, c.base), c.value) << c.text;
}

// The stream may not reach into the last packet of the buffer, which the
// upload sends after the stream; nothing is written at or past that limit.
TEST(SvfCompiler, StreamStopsAtTheBufferLimit) {
  svf_compiler compiler;
  begin_bytecode_stream(&compiler);
  // The last packet is filled with 0x5a so that any write into it shows up in the loop below.
  std::memset(bytecode_buffer + bytecode_stream_limit, 0x5a, BYTECODE_PACKET_BYTES);
  // Four bytes are left, but an 8-bit SDR here needs a five-byte XSDRSIZE and a two-byte XSDR, so
  // the line is refused.
  bytecode_length = bytecode_stream_limit - 4;
  EXPECT_EQ(compile_svf_line("SDR 8 TDI (00) ;", &compiler), -1);
  EXPECT_EQ(compiler.problem, svf_problem::stream_too_long);
  EXPECT_LE(bytecode_length, bytecode_stream_limit);

  // Exactly three bytes are left: RUNTEST's three-byte record fits, and the one-byte XCOMPLETE
  // then has no room, so the end fails with the length at the limit.
  bytecode_length = bytecode_stream_limit - 3;
  EXPECT_EQ(compile_svf_line("RUNTEST 100 TCK;", &compiler), 0);
  EXPECT_EQ(end_bytecode_stream(&compiler), -1);
  EXPECT_EQ(bytecode_length, bytecode_stream_limit);
  for (int i = bytecode_stream_limit; i < bytecode_buffer_size; ++i)
    ASSERT_EQ(bytecode_buffer[i], 0x5a);
  // The packet is zeroed again so that later tests find the buffer as it was.
  std::memset(bytecode_buffer + bytecode_stream_limit, 0, BYTECODE_PACKET_BYTES);
}

// Two identical streams give identical bytes, so begin_bytecode_stream must forget the SDR length
// of the stream before; otherwise the second would omit its XSDRSIZE.
TEST(SvfCompiler, EachStreamStartsWithItsOwnSdrLength) {
  EXPECT_EQ(compile_lines({"SDR 8 TDI (00) ;"}), (bytes{0x08, 0, 0, 0, 0x08, 0x03, 0x00}));
  EXPECT_EQ(compile_lines({"SDR 8 TDI (00) ;"}), (bytes{0x08, 0, 0, 0, 0x08, 0x03, 0x00}));
}

}  // namespace
