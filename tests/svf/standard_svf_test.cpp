// SVF with standard timing: the records each statement gives (waits placed
// after the scan they follow), the forms of the syntax accepted, and every
// refusal with its line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "svf/standard_svf_compiler.h"
#include "run_program.h"

namespace {

using namespace kodrik;
using bytes = std::vector<unsigned char>;

// XREPEAT 0, XRUNTEST 0: no retries, no wait after data scans.
const bytes opening = {0x07, 0x00, 0x04, 0x00, 0x00};

std::string write_svf(const std::string& name, const std::string& text) {
  const std::string path = scratch_file(name);
  EXPECT_EQ(write_file(path, text), 0) << path;
  return path;
}

// The records between the opening ones and the final XCOMPLETE.
bytes compile_text(const std::string& text) {
  const std::string svf = write_svf("in.svf", text);
  const std::string out = scratch_file("out.xsvf");
  const stage_result result = standard_svf_to_bytecode(svf.c_str(), out.c_str());
  EXPECT_FALSE(result.failed) << text << " -> " << result.message;
  const bytes stream(bytecode_buffer, bytecode_buffer + bytecode_length);
  if (stream.size() < opening.size() + 1) return {};
  EXPECT_EQ(bytes(stream.begin(), stream.begin() + 5), opening) << text;
  EXPECT_EQ(stream.back(), 0x00) << text;
  return bytes(stream.begin() + 5, stream.end() - 1);
}

struct record_case {
  const char* text;
  bytes records;
};

TEST(StandardSvf, EachStatementGivesItsRecords) {
  const std::vector<record_case> cases = {
      // Waits: after a data scan an XRUNTEST in front of it, reset for the next.
      {"SDR 8 TDI (a5); RUNTEST 20000 TCK; SDR 8 TDI (01);",
       {0x04, 0x04, 0xe2, 0x08, 0, 0, 0, 8, 0x03, 0xa5, 0x04, 0, 0, 0x03, 0x01}},
      // 20000 TCK at 1 MHz = 20 ms = 1250 units of 16 us.
      {"SDR 8 TDI (00); RUNTEST 2.0E-2 SEC;", {0x04, 0x04, 0xe2, 0x08, 0, 0, 0, 8, 0x03, 0x00}},
      // Rounded up: 1 TCK at 1 MHz is one unit, 16001 ns two.
      {"SDR 8 TDI (00); RUNTEST 4 TCK;", {0x04, 0, 1, 0x08, 0, 0, 0, 8, 0x03, 0x00}},
      {"SDR 8 TDI (00); RUNTEST 1 TCK;", {0x08, 0, 0, 0, 8, 0x03, 0x00}},
      {"SDR 8 TDI (00); RUNTEST 16.001E-6 SEC;", {0x04, 0, 2, 0x08, 0, 0, 0, 8, 0x03, 0x00}},
      // FREQUENCY sets the TCK period: 100 TCK at 100 kHz = 1 ms = 63 units (62.5 up).
      {"FREQUENCY 1E5 HZ; SDR 8 TDI (00); RUNTEST 100 TCK;",
       {0x04, 0, 63, 0x08, 0, 0, 0, 8, 0x03, 0x00}},
      // The larger of count and time; MAXIMUM and ENDSTATE IDLE change nothing.
      {"SDR 8 TDI (00); RUNTEST IDLE 10 TCK 1E-3 SEC MAXIMUM 1 SEC ENDSTATE IDLE;",
       {0x04, 0, 63, 0x08, 0, 0, 0, 8, 0x03, 0x00}},
      // After an instruction scan, and at the start: XWAIT where it stands.
      {"SIR 8 TDI (f0); RUNTEST 100 TCK;", {0x02, 8, 0xf0, 0x17, 0, 7}},
      {"RUNTEST 1E-3 SEC;", {0x17, 0, 63}},
      // Longer than one record: split, the scan itself waiting nothing.
      {"SDR 8 TDI (00); RUNTEST 2 SEC;",
       {0x08, 0, 0, 0, 8, 0x03, 0x00, 0x17, 0xff, 0xff, 0x17, 0xe8, 0x49}},
      {"RUNTEST 0 TCK;", {}},
      // TDO with MASK; MASK remembered while the length stays, all ones when it changes.
      {"SDR 8 TDI (00) TDO (01) MASK (03); SDR 8 TDI (00) TDO (01); SDR 4 TDI (0) TDO (1);",
       {0x08, 0,    0, 0, 8, 0x01, 0x03, 0x09, 0x00, 0x01, 0x09, 0x00,
        0x01, 0x08, 0, 0, 0, 4,    0x01, 0x0f, 0x09, 0x00, 0x01}},
      // TDI remembered; TDO not: no comparison without it.
      {"SDR 8 TDI (3c) TDO (3c); SDR 8 TDO (3c); SDR 8;",
       {0x08, 0, 0, 0, 8, 0x01, 0xff, 0x09, 0x3c, 0x3c, 0x09, 0x3c, 0x3c, 0x03, 0x3c}},
      // A comparison whose mask is all zero is none.
      {"SDR 8 TDI (00) TDO (ff) MASK (00);", {0x08, 0, 0, 0, 8, 0x03, 0x00}},
      // SIR with TDO: TDI, TDO and mask in one record, mask all ones when not given.
      {"SIR 8 TDI (ff) TDO (01) MASK (e3); SIR 8 TDI (fe) TDO (01);",
       {0x20, 8, 0xff, 0x01, 0xe3, 0x20, 8, 0xfe, 0x01, 0xe3}},
      {"SIR 10 TDI (3ff) TDO (001);", {0x20, 10, 0x03, 0xff, 0x00, 0x01, 0x03, 0xff}},
      {"STATE RESET; STATE IDLE; STATE RESET IDLE;", {0x12, 0x00, 0x12, 0x00}},
      // Odd digit counts, either case, leading zeros beyond the length, SMASK.
      {"SDR 12 TDI (AbC) SMASK (fff); SDR 12 TDI (00ABC);",
       {0x08, 0, 0, 0, 12, 0x03, 0x0a, 0xbc, 0x03, 0x0a, 0xbc}},
      // Headers and trailers of 0 bits, TRST, ENDIR/ENDDR IDLE: nothing to play.
      {"TRST OFF; TRST ABSENT; ENDIR IDLE; ENDDR IDLE; HIR 0; HDR 0 ; TIR 0; TDR 0;", {}},
  };
  for (const record_case& c : cases) EXPECT_EQ(compile_text(c.text), c.records) << c.text;
}

TEST(StandardSvf, CommentsLinesAndCaseDoNotMatter) {
  const bytes expected = {0x02, 8, 0xe8, 0x04, 0, 1, 0x08, 0, 0, 0, 6, 0x03, 0x05};
  for (const char* text : {
           "SIR 8 TDI (e8);\nSDR 6 TDI (05);\nRUNTEST 4 TCK;\n",
           "// header\n! other comment\nsir 8 tdi (E8) ; sdr 6 tdi(05);runtest 4 tck;",
           "SIR 8\n  TDI (e8) // the instruction\n;\nSDR 6 TDI (\n0\n5) ; ! enable\nRUNTEST\n4 "
           "TCK;",
           "\r\nSIR 8 TDI (e8);\r\nSDR 6 TDI (5);\r\nRUNTEST 4.0E0 TCK;\r\n",
       })
    EXPECT_EQ(compile_text(text), expected) << text;
}

struct refusal_case {
  const char* text;
  const char* message;  // after "<path>:"
};

TEST(StandardSvf, WhatTheBoardCannotDoIsRefusedWithItsLine) {
  const std::vector<refusal_case> cases = {
      {"SIR 8 TDI (ff);\nHIR 8 TDI (ff);", "2: header or trailer other than 0 bits\n"},
      {"TDR 1 TDI (0);", "1: header or trailer other than 0 bits\n"},
      {"// c\n\nSDR 97 TDI (0);", "3: scan longer than the 96 bits the board holds\n"},
      {"SDR 96 TDI (0);\nSIR 97 TDI (0);", "2: scan longer than the 96 bits the board holds\n"},
      {"ENDDR DRPAUSE;", "1: end state other than IDLE\n"},
      {"ENDIR IRPAUSE;", "1: end state other than IDLE\n"},
      {"RUNTEST 10 TCK ENDSTATE DRPAUSE;", "1: end state other than IDLE\n"},
      {"STATE DRPAUSE;", "1: state other than RESET or IDLE\n"},
      {"PIO (HLHL);", "1: PIO: the board has no parallel pins\n"},
      {"PIOMAP (IN A);", "1: PIO: the board has no parallel pins\n"},
      {"TRST ON;", "1: TRST other than OFF: the board has no TRST line\n"},
      {"RUNTEST 10 SCK;", "1: RUNTEST in SCK: the board has no system clock\n"},
      {"RUNTEST 10;", "1: RUNTEST not understood\n"},
      {"LOOP 3;", "1: unknown command\n"},
      {"SDR 8 TDI (100);", "1: hex operand wider than the scan\n"},
      {"SDR 8 TDI (0g);", "1: not a hex digit in the operand\n"},
      {"SDR 8 TDI (00;", "1: hex operand without closing parenthesis\n"},
      {"SDR 8 TDO (00);", "1: scan length changed without TDI\n"},
      {"SDR 8 XYZ (00);", "1: unknown scan operand\n"},
      {"SDR 0 TDI (0);", "1: scan of 0 bits\n"},
      {"SIR 8 TDI (ff);\nSIR 8 TDI (ff)", "2: statement without its closing ';'\n"},
      {"RUNTEST 1E12 SEC;", "1: RUNTEST longer than the stream can hold\n"},
  };
  for (const refusal_case& c : cases) {
    const std::string svf = write_svf("refused.svf", c.text);
    const std::string out = scratch_file("refused.xsvf");
    std::remove(out.c_str());
    const stage_result result = standard_svf_to_bytecode(svf.c_str(), out.c_str());
    EXPECT_TRUE(result.failed) << c.text;
    EXPECT_EQ(std::string(result.message), svf + ":" + c.message) << c.text;
    EXPECT_FALSE(file_exists(out)) << c.text << ": nothing is written";
  }
}

TEST(StandardSvf, WaitUnitsAreNeverShorterThanAsked) {
  // Up to 3 us the player's own time in Run-Test/Idle between records is
  // enough (a board test pins that time).
  EXPECT_EQ(wait_units(0), 0u);
  EXPECT_EQ(wait_units(1000), 0u);
  EXPECT_EQ(wait_units(3000), 0u);
  EXPECT_EQ(wait_units(3001), 1u);
  EXPECT_EQ(wait_units(16000), 1u);
  EXPECT_EQ(wait_units(16001), 2u);
  EXPECT_EQ(wait_units(200e6), 12500u);
}

}  // namespace
