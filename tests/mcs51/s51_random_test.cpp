// Random programs against s51: straight-line code with forward skips, drawn
// from a fixed seed over the instructions both simulators model alike, must
// leave the same registers, internal RAM and cycle count in run51 and in s51.
// Left out: MOVX and MOVC (their addresses differ or reach unloaded code),
// MUL/DIV (their cycle counts differ, covered by muldiv.asm), writes of PSW
// other than read-modify-write with P unchanged (s51 keeps a written P bit),
// SFRs other than ACC, B and the data pointers, and anything touching SP.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "s51_runner.h"

namespace {

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  std::string program(int count) {
    std::string text = "        .area CSEG (ABS,CODE)\n        .org 0\n";
    for (int i = 0; i < count; ++i) {
      text += "l" + std::to_string(i) + ":\n        " + instruction(i, count) + "\n";
    }
    return text + "l" + std::to_string(count) + ":\nl" + std::to_string(count + 1) +
           ":\ndone:   sjmp done\n";
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string imm() { return "#" + std::to_string(pick(256)); }
  std::string reg() { return "r" + std::to_string(pick(8)); }
  std::string ind() { return pick(2) ? "@r1" : "@r0"; }
  std::string direct() {
    static const int sfrs[] = {0xE0, 0xF0, 0x82, 0x83};
    int addr = pick(6) == 0 ? sfrs[pick(4)] : pick(0x80);
    return std::to_string(addr);
  }
  std::string readable_direct() { return pick(10) == 0 ? "0xD0" : direct(); }
  // Bits that may be written: IRAM 0x20-0x2F, ACC and B.
  std::string bit() {
    int r = pick(4);
    int addr = r < 2 ? pick(0x80) : (r == 2 ? 0xE0 : 0xF0) + pick(8);
    return std::to_string(addr);
  }
  std::string readable_bit() { return pick(8) == 0 ? std::to_string(0xD0 + pick(8)) : bit(); }
  std::string source() {
    switch (pick(4)) {
      case 0:
        return imm();
      case 1:
        return readable_direct();
      case 2:
        return ind();
      default:
        return reg();
    }
  }

  std::string instruction(int i, int count) {
    std::string skip = "l" + std::to_string(i + 2 <= count ? i + 2 : count);
    static const char* alu[] = {"add", "addc", "subb", "orl", "anl", "xrl", "mov"};
    static const char* logic[] = {"orl", "anl", "xrl"};
    static const char* acc_ops[] = {"rr a",   "rrc a", "rl a",  "rlc a",    "swap a",
                                    "da a",   "cpl a", "clr a", "inc a",    "dec a",
                                    "setb c", "clr c", "cpl c", "inc dptr", "inc 0x86"};
    static const char* jumps[] = {"jz ", "jnz ", "jc ", "jnc "};
    switch (pick(22)) {
      case 0:
      case 1:
      case 2:
        return std::string(alu[pick(7)]) + " a," + source();
      case 3:
        return std::string(pick(2) ? "inc " : "dec ") + (pick(3) == 0 ? direct()
                                                         : pick(2)    ? ind()
                                                                      : reg());
      case 4:
        return std::string(logic[pick(3)]) + " " + direct() + "," + (pick(2) ? "a" : imm());
      case 5:
        return "mov " + direct() + "," + (pick(2) ? imm() : pick(2) ? "a" : readable_direct());
      case 6:
        return "mov " + direct() + "," + (pick(2) ? ind() : reg());
      case 7:
        return "mov " + (pick(2) ? ind() : reg()) + "," +
               (pick(3) == 0 ? readable_direct()
                : pick(2)    ? imm()
                             : "a");
      case 8:
        return acc_ops[pick(15)];
      case 9:
        return std::string(pick(3) == 0 ? "xchd a," + ind()
                                        : "xch a," + (pick(2)   ? direct()
                                                      : pick(2) ? ind()
                                                                : reg()));
      case 10:
        return std::string(pick(3) == 0 ? "cpl " : pick(2) ? "setb " : "clr ") + bit();
      case 11:
        return pick(2) ? "mov c," + readable_bit() : "mov " + bit() + ",c";
      case 12:
        return std::string(pick(2) ? "orl c," : "anl c,") + (pick(2) ? "/" : "") + readable_bit();
      case 13:
        return std::string(jumps[pick(4)]) + skip;
      case 14:
        return std::string(pick(2) ? "jb " : "jnb ") + readable_bit() + "," + skip;
      case 15:
        return "jbc " + bit() + "," + skip;
      case 16: {
        switch (pick(4)) {
          case 0:
            return "cjne a," + imm() + "," + skip;
          case 1:
            return "cjne a," + readable_direct() + "," + skip;
          case 2:
            return "cjne " + ind() + "," + imm() + "," + skip;
          default:
            return "cjne " + reg() + "," + imm() + "," + skip;
        }
      }
      case 17:
        return std::string("djnz ") + (pick(2) ? direct() : reg()) + "," + skip;
      case 18:
        return "mov dptr," + std::string("#") + std::to_string(pick(65536));
      case 19:
      case 20:  // keep the flags in RAM, where the comparison sees them
        return "mov " + std::to_string(0x30 + pick(0x50)) + ",0xD0";
      default:  // bank switch or flag change by read-modify-write, P left alone
        return std::string(pick(2) ? "xrl" : "orl") + " 0xD0,#" + std::to_string(pick(128) & 0xFE);
    }
  }

  std::mt19937 rng_;
};

class S51Random : public testing::TestWithParam<unsigned> {};

TEST_P(S51Random, StraightLineProgramsAgree) {
  unsigned seed = GetParam();
  std::string base = testing::TempDir() + "kodrik_random_" + std::to_string(seed);
  std::ofstream(base + ".asm") << Generator(seed).program(400);
  std::string log;
  ASSERT_TRUE(s51_runner::assemble(base, log)) << log;

  s51_runner::Snapshot ours, peer;
  ASSERT_TRUE(s51_runner::run_run51(base + ".ihx", ours, log)) << log;
  ASSERT_TRUE(s51_runner::run_s51(base + ".ihx", ours.pc, peer, log)) << log;
  EXPECT_TRUE(s51_runner::same_state(ours, peer, log)) << "program " << base << ".asm\n" << log;
  EXPECT_EQ(ours.cycles, peer.cycles) << "program " << base << ".asm";
}

INSTANTIATE_TEST_SUITE_P(Seeds, S51Random, testing::Range(1u, 9u));

}  // namespace
