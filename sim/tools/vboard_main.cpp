// kodrik-vboard: tools around the virtual board. The first argument names a
// subcommand from subcommands.def; the rest belongs to it.
#include <cstdio>
#include <cstring>

#include "subcommands.h"

namespace {

struct Subcommand {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* usage;
};

constexpr Subcommand kSubcommands[] = {
#define KODRIK_SUBCOMMAND(name, function, usage) {name, function, usage},
#include "subcommands.def"
#undef KODRIK_SUBCOMMAND
};

int print_usage() {
  std::printf("usage:\n");
  for (const Subcommand& s : kSubcommands) std::printf("  kodrik-vboard %s\n", s.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return print_usage();
  for (const Subcommand& s : kSubcommands) {
    if (std::strcmp(argv[1], s.name) == 0) return s.run(argc - 1, argv + 1);
  }
  std::printf("unknown subcommand: %s\n", argv[1]);
  return print_usage();
}
