// Runs a program in `kodrik-vboard run51` and in s51 (DS80C320 model), and
// compares what both leave behind; shared by the s51 comparison tests.
#ifndef KODRIK_TESTS_MCS51_S51_RUNNER_H
#define KODRIK_TESTS_MCS51_S51_RUNNER_H

#include <array>
#include <string>

namespace s51_runner {

struct Snapshot {
  unsigned pc = 0, a = 0, b = 0, psw = 0, sp = 0, dptr = 0;
  std::array<unsigned, 256> iram{};
  unsigned long long cycles = 0;
};

// Assembles `base`.asm into `base`.ihx (and .sym) with sdas8051 and sdld.
bool assemble(const std::string& base, std::string& log);

// run51 until the program's `SJMP $`; false (with the output in `log`) on a
// fault, a usage error or output that does not parse.
bool run_run51(const std::string& ihx, Snapshot& s, std::string& log);

// s51 from reset (IRAM cleared first, as run51 starts) until PC reaches `stop`.
bool run_s51(const std::string& ihx, unsigned stop, Snapshot& s, std::string& log);

// True when registers and IRAM agree; otherwise `log` lists the differences.
bool same_state(const Snapshot& ours, const Snapshot& peer, std::string& log);

}  // namespace s51_runner

#endif
