// Differential test against a peer simulator: each program in
// tests/data/mcs51/ (assembled or compiled at build time) runs in
// `kodrik-vboard run51` and in s51's DS80C320 model; registers, internal RAM
// and machine cycles must agree. Both count the final `SJMP $` once: run51
// executes it and stops, s51 is told to run to its address and charges it as
// well. An assembly program ends at its label `done`; a C program at its
// closing `for (;;)`, whose address run51 reports.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>

namespace {

struct Snapshot {
  unsigned pc = 0, a = 0, b = 0, psw = 0, sp = 0, dptr = 0;
  std::array<unsigned, 256> iram{};
  unsigned long long cycles = 0;
};

std::string program_path(const std::string& name, const char* extension) {
  return std::string(KODRIK_MCS51_PROGRAMS) + "/" + name + extension;
}

// Runs a shell command and returns its standard output and exit status.
std::string run(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int raw = pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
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

bool parse_run51(const std::string& text, Snapshot& s) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) ||
      std::sscanf(line.c_str(), "pc=%x a=%x b=%x psw=%x sp=%x dptr=%x", &s.pc, &s.a, &s.b, &s.psw,
                  &s.sp, &s.dptr) != 6) {
    return false;
  }
  unsigned long long instructions = 0;
  if (!std::getline(in, line) ||
      std::sscanf(line.c_str(), "instructions=%llu cycles=%llu", &instructions, &s.cycles) != 2) {
    return false;
  }
  for (unsigned& byte : s.iram) {
    if (!(in >> std::hex >> byte)) return false;
  }
  return true;
}

// A line of s51's `dump /h`: "0xNN b0 b1 ... b15  text".
bool parse_dump_line(const std::string& line, unsigned& base, unsigned (&bytes)[16]) {
  if (line.size() < 5 || line.compare(0, 2, "0x") != 0 || line[4] != ' ') return false;
  if (std::sscanf(line.c_str(), "0x%2x", &base) != 1) return false;
  std::istringstream in(line.substr(5));
  for (unsigned& b : bytes) {
    std::string token;
    if (!(in >> token) || token.size() != 2) return false;
    b = static_cast<unsigned>(std::stoul(token, nullptr, 16));
  }
  return true;
}

bool parse_s51(const std::string& text, Snapshot& s) {
  size_t at = text.find("PC= 0x");
  size_t clks = text.find(" clks)");
  if (at == std::string::npos || clks == std::string::npos) return false;
  s.pc = static_cast<unsigned>(std::stoul(text.substr(at + 6), nullptr, 16));
  size_t open = text.rfind('(', clks);
  s.cycles = std::stoull(text.substr(open + 1)) / 4;  // s51 counts clocks, 4 per cycle

  // The IRAM dump comes first (16 lines), then the SFR dump (0x80-0xFF, 8 lines).
  std::istringstream in(text);
  std::string line;
  std::array<unsigned, 128> sfr{};
  int lines = 0;
  while (std::getline(in, line)) {
    unsigned base = 0;
    unsigned bytes[16];
    if (!parse_dump_line(line, base, bytes)) continue;
    for (int i = 0; i < 16; ++i) {
      if (lines < 16) {
        s.iram[base + i] = bytes[i];
      } else if (base >= 0x80) {
        sfr[base - 0x80 + i] = bytes[i];
      }
    }
    ++lines;
  }
  if (lines != 24) return false;
  s.a = sfr[0xE0 - 0x80];
  s.b = sfr[0xF0 - 0x80];
  s.psw = sfr[0xD0 - 0x80];
  s.sp = sfr[0x81 - 0x80];
  bool second = sfr[0x86 - 0x80] & 1;
  s.dptr = sfr[(second ? 0x85 : 0x83) - 0x80] << 8 | sfr[(second ? 0x84 : 0x82) - 0x80];
  return true;
}

bool run_s51(const std::string& name, unsigned done, Snapshot& s, std::string& output) {
  std::string script = testing::TempDir() + "kodrik_s51_" + name + ".cmd";
  {
    std::ofstream cmd(script);
    char stop[64];
    std::snprintf(stop, sizeof stop, "run 0 0x%04x\n", done);
    cmd << "fill iram 0 0xff 0\n"  // s51 starts with random IRAM; run51 with zeros
        << "load \"" << program_path(name, ".ihx") << "\"\n"
        << stop << "state\n"
        << "dump /h iram 0 0xff 16\n"
        << "dump /h sfr 0x80 0xff 16\n"
        << "quit\n";
  }
  int status = 0;
  output = run("timeout 60 " KODRIK_S51 " -t DS320 -C " + script + " </dev/null 2>&1", status);
  return status == 0 && parse_s51(output, s);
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
  unsigned done = 0;
  bool labelled = done_address(k.program, done);

  int status = 0;
  std::string ours_text = run(std::string(KODRIK_VBOARD) + " run51 " + program_path(k.program, ".ihx") +
                                  " --dump-iram --max-cycles 1000000",
                              status);
  ASSERT_EQ(status, 0) << ours_text;
  Snapshot ours;
  ASSERT_TRUE(parse_run51(ours_text, ours)) << ours_text;
  if (!labelled) done = ours.pc;

  Snapshot peer;
  std::string peer_text;
  ASSERT_TRUE(run_s51(k.program, done, peer, peer_text)) << peer_text;

  EXPECT_EQ(ours.pc, done);
  EXPECT_EQ(peer.pc, done);
  EXPECT_EQ(ours.a, peer.a);
  EXPECT_EQ(ours.b, peer.b);
  EXPECT_EQ(ours.psw, peer.psw);
  EXPECT_EQ(ours.sp, peer.sp);
  EXPECT_EQ(ours.dptr, peer.dptr);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(ours.iram[i], peer.iram[i]) << "IRAM 0x" << std::hex << i;
  }
  EXPECT_EQ(static_cast<long long>(ours.cycles) - static_cast<long long>(peer.cycles),
            k.cycle_difference);
}

INSTANTIATE_TEST_SUITE_P(Programs, S51Diff, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DiffCase>& info) {
                           return std::string(info.param.program);
                         });

}  // namespace
