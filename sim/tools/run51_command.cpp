// kodrik-vboard run51 FILE.ihx [--max-cycles N] [--dump-iram]
//
// Loads an Intel HEX program into a plain AN21xx controller (no firmware, no
// USB traffic), releases the 8051 from reset and runs it until an instruction
// jumps to itself (SJMP $, AJMP $, LJMP $) or N machine cycles pass. Prints the
// registers, the instruction and cycle counts, and with --dump-iram the 256
// bytes of internal RAM. Exit status: 0 when the run ended, 1 on a fault (its
// report follows the registers), 2 on a usage or file error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "an21xx.h"
#include "ihex.h"
#include "subcommands.h"

namespace {

constexpr uint64_t kDefaultMaxCycles = 100'000'000;  // about 17 s of device time

struct Options {
  const char* path = nullptr;
  uint64_t max_cycles = kDefaultMaxCycles;
  bool dump_iram = false;
};

int usage() {
  std::printf("usage: kodrik-vboard %s\n", run51_command_usage);
  return 2;
}

bool parse_count(const char* text, uint64_t& value) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  value = parsed;
  return true;
}

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dump-iram") == 0) {
      options.dump_iram = true;
    } else if (std::strcmp(argv[i], "--max-cycles") == 0) {
      if (++i == argc || !parse_count(argv[i], options.max_cycles)) return false;
    } else if (argv[i][0] == '-' || options.path) {
      return false;
    } else {
      options.path = argv[i];
    }
  }
  return options.path != nullptr;
}

void print_state(const mcs51::Cpu& cpu, bool dump_iram) {
  std::printf("pc=%04X a=%02X b=%02X psw=%02X sp=%02X dptr=%04X", cpu.pc(), cpu.a(), cpu.b(),
              cpu.psw(), cpu.sp(), cpu.dptr());
  for (int n = 0; n < 8; ++n) std::printf(" r%d=%02X", n, cpu.reg(n));
  std::printf("\ninstructions=%llu cycles=%llu\n",
              static_cast<unsigned long long>(cpu.instructions()),
              static_cast<unsigned long long>(cpu.cycles()));
  if (!dump_iram) return;
  for (int row = 0; row < 16; ++row) {
    for (int col = 0; col < 16; ++col) {
      std::printf(col ? " %02X" : "%02X", cpu.read_iram(static_cast<uint8_t>(row * 16 + col)));
    }
    std::printf("\n");
  }
}

}  // namespace

int run51_command(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) return usage();

  std::vector<uint8_t> image(an21xx::kUsableRamTop);
  std::vector<uint8_t> loaded(an21xx::kUsableRamTop);
  std::string error;
  mcs51::LoadTarget target{image.data(), loaded.data(), an21xx::kUsableRamTop};
  if (mcs51::load_ihex_file(options.path, target, error) != 0) {
    std::printf("%s: %s\n", options.path, error.c_str());
    return 2;
  }

  an21xx::Controller board;
  for (uint32_t addr = 0; addr < image.size(); ++addr) {
    if (loaded[addr]) board.load(static_cast<uint16_t>(addr), &image[addr], 1);
  }
  board.hold_cpu(false);
  mcs51::Cpu& cpu = board.cpu();
  mcs51::Stop stop = cpu.run_until(options.max_cycles, true);
  print_state(cpu, options.dump_iram);
  if (stop != mcs51::Stop::fault) return 0;
  const mcs51::Fault& fault = *cpu.fault();
  std::printf("fault pc=%04X cycle=%llu: %s\n", fault.pc,
              static_cast<unsigned long long>(fault.cycle), fault.what.c_str());
  return 1;
}
