// Differential test against a peer simulator: each program in
// tests/data/mcs51/ (assembled or compiled at build time) runs in
// `kodrik-vboard run51` and in s51's DS80C320 model; registers, internal RAM
// and machine cycles must agree. Both count the final `SJMP $` once: run51
// executes it and stops, s51 is told to run to its address and charges it as
// well. An assembly program ends at its label `done`; a C program at its
// closing `for (;;)`, whose address run51 reports.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "s51_runner.h"

namespace {

std::string program_path(const std::string& name, const char* extension) {
  return std::string(KODRIK_MCS51_PROGRAMS) + "/" + name + extension;
}

// The address of label `done` from the assembler's symbol file.
bool done_address(const std::string& name, unsigned& address) {
  std::ifstream sym(program_path(name, ".sym"));
  if (!sym) return false;
  std::string word;
  while (sym >> word) {
    if (word == "done" && sym >> std::hex >> address) return true;
  }
  return false;
}

struct DiffCase {
  const char* program;
  long cycle_difference;  // run51 minus s51
};

// s51 charges MUL AB and DIV AB 7 cycles each; this controller's table gives
// 5. muldiv runs 12 of each, allops one of each.
const DiffCase kCases[] = {
    {"arith", 0}, {"muldiv", -2 * 24}, {"banks", 0}, {"jumps", 0},
    {"bits", 0},  {"interrupts", 0},   {"crc", 0},   {"allops", -2 * 2},
};

class S51Diff : public testing::TestWithParam<DiffCase> {};

TEST_P(S51Diff, RegistersIramAndCyclesAgree) {
  const DiffCase& k = GetParam();
  std::string ihx = program_path(k.program, ".ihx");
  s51_runner::Snapshot ours, peer;
  std::string log;
  ASSERT_TRUE(s51_runner::run_run51(ihx, ours, log)) << log;
  unsigned done = 0;
  if (done_address(k.program, done)) {
    EXPECT_EQ(ours.pc, done) << "run51 did not end at the label done";
  } else {
    done = ours.pc;
  }
  ASSERT_TRUE(s51_runner::run_s51(ihx, done, peer, log)) << log;
  EXPECT_TRUE(s51_runner::same_state(ours, peer, log)) << log;
  EXPECT_EQ(static_cast<long long>(ours.cycles) - static_cast<long long>(peer.cycles),
            k.cycle_difference);
}

INSTANTIATE_TEST_SUITE_P(Programs, S51Diff, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DiffCase>& info) {
                           return std::string(info.param.program);
                         });

}  // namespace
