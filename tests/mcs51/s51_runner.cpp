/*
 * Drives two simulators as shell commands and turns their text output into Snapshots that can be
 * compared. assemble builds an .ihx from an .asm file with sdas8051 and then sdld. run_run51 runs
 * run51 with an IRAM dump and a cycle cap, then parses its report. run_s51 writes a command script
 * that clears IRAM, loads the same image, runs to a given stop address and dumps IRAM and the
 * SFRs; it then rebuilds the registers from that dump. same_state writes each differing register
 * and IRAM byte into the log.
 */
#include "s51_runner.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

namespace s51_runner {

namespace {

// Runs a shell command; returns its exit status and its output in `output`.
int run(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int raw = pclose(pipe);
  // Gives -1 if the process was ended by a signal.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

bool parse_run51(const std::string& text, Snapshot& s) {
  std::istringstream in(text);
  std::string line;
  // All six values must parse. The r0 to r7 fields after dptr are not read; those registers are
  // compared through the IRAM bytes instead.
  if (!std::getline(in, line) || std::sscanf(line.c_str(), "pc=%x a=%x b=%x psw=%x sp=%x dptr=%x",
                                             &s.pc, &s.a, &s.b, &s.psw, &s.sp, &s.dptr) != 6) {
    return false;
  }
  // The instruction count is parsed only to get past it to cycles, and is then dropped.
  unsigned long long instructions = 0;
  if (!std::getline(in, line) ||
      std::sscanf(line.c_str(), "instructions=%llu cycles=%llu", &instructions, &s.cycles) != 2) {
    return false;
  }
  // Exactly 256 hex tokens must follow; fewer makes the whole parse fail.
  for (unsigned& byte : s.iram) {
    if (!(in >> std::hex >> byte)) return false;
  }
  return true;
}

// A line of s51's `dump /h`: "0xNN b0 b1 ... b15  text".
bool parse_dump_line(const std::string& line, unsigned& base, unsigned (&bytes)[16]) {
  // Only lines with "0x", two digits and a space at index 4 count, so the state report and prompts
  // are skipped. Each of the 16 following tokens must be two characters long.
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
  // rfind goes back from " clks)" to its opening parenthesis. For example, 56 clocks there give 14
  // machine cycles.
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
      // The first 16 dump lines fill IRAM by their base address. Later lines with a base of 0x80
      // or above fill the SFR table; for example, base 0xD0 puts PSW at sfr[0x50].
      if (lines < 16) {
        s.iram[base + i] = bytes[i];
      } else if (base >= 0x80) {
        sfr[base - 0x80 + i] = bytes[i];
      }
    }
    ++lines;
  }
  // The dump must be 16 IRAM rows plus 8 SFR rows; any other count rejects the output.
  if (lines != 24) return false;
  s.a = sfr[0xE0 - 0x80];
  s.b = sfr[0xF0 - 0x80];
  s.psw = sfr[0xD0 - 0x80];
  s.sp = sfr[0x81 - 0x80];
  // Bit 0 of SFR 0x86 picks the data pointer. For example, with 0x86=01, 0x85=12 and 0x84=34, dptr
  // is 0x1234; when the bit is clear, 0x83:0x82 are used.
  bool second = sfr[0x86 - 0x80] & 1;
  s.dptr = sfr[(second ? 0x85 : 0x83) - 0x80] << 8 | sfr[(second ? 0x84 : 0x82) - 0x80];
  return true;
}

void note(std::string& log, const char* what, unsigned ours, unsigned peer) {
  char line[96];
  std::snprintf(line, sizeof line, "%s: run51 %02X, s51 %02X\n", what, ours, peer);
  log += line;
}

}  // namespace

bool assemble(const std::string& base, std::string& log) {
  std::string output;
  if (run(std::string(KODRIK_SDAS8051) + " -plosgff " + base + ".rel " + base + ".asm", output) !=
      0) {
    log = output;
    return false;
  }
  if (run(std::string(KODRIK_SDLD) + " -n -i " + base + ".ihx " + base + ".rel", output) != 0) {
    log = output;
    return false;
  }
  return true;
}

bool run_run51(const std::string& ihx, Snapshot& s, std::string& log) {
  int status =
      run(std::string(KODRIK_VBOARD) + " run51 " + ihx + " --dump-iram --max-cycles 1000000", log);
  return status == 0 && parse_run51(log, s);
}

bool run_s51(const std::string& ihx, unsigned stop, Snapshot& s, std::string& log) {
  std::string script = ihx + ".s51";
  {
    // The inner block closes and flushes the script before s51 reads it.
    std::ofstream cmd(script);
    char run_to[64];
    std::snprintf(run_to, sizeof run_to, "run 0 0x%04x\n", stop);
    cmd << "fill iram 0 0xff 0\n"  // s51 starts with random IRAM; run51 with zeros
        << "load \"" << ihx << "\"\n"
        << run_to << "state\n"
        << "dump /h iram 0 0xff 16\n"
        << "dump /h sfr 0x80 0xff 16\n"
        << "quit\n";
  }
  // stdin from /dev/null and a 60-second timeout bound the run. A timeout gives a nonzero status,
  // so the call fails.
  int status = run("timeout 60 " KODRIK_S51 " -t DS320 -C " + script + " </dev/null", log);
  // A parsed snapshot is still rejected if s51 stopped anywhere but the stop address.
  return status == 0 && parse_s51(log, s) && s.pc == stop;
}

bool same_state(const Snapshot& ours, const Snapshot& peer, std::string& log) {
  log.clear();
  if (ours.pc != peer.pc) note(log, "pc", ours.pc, peer.pc);
  if (ours.a != peer.a) note(log, "a", ours.a, peer.a);
  if (ours.b != peer.b) note(log, "b", ours.b, peer.b);
  if (ours.psw != peer.psw) note(log, "psw", ours.psw, peer.psw);
  if (ours.sp != peer.sp) note(log, "sp", ours.sp, peer.sp);
  if (ours.dptr != peer.dptr) note(log, "dptr", ours.dptr, peer.dptr);
  for (int i = 0; i < 256; ++i) {
    if (ours.iram[i] == peer.iram[i]) continue;
    char what[16];
    std::snprintf(what, sizeof what, "iram %02X", i);
    note(log, what, ours.iram[i], peer.iram[i]);
  }
  // Cycles are not compared here.
  return log.empty();
}

}  // namespace s51_runner
