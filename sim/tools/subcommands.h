// The subcommands of kodrik-vboard as subcommands.def lists them: each one's
// entry function and its usage line (after the program name), so the line a
// subcommand prints on a usage error is the one the program's own list shows.
#ifndef KODRIK_SIM_TOOLS_SUBCOMMANDS_H
#define KODRIK_SIM_TOOLS_SUBCOMMANDS_H

#define KODRIK_SUBCOMMAND(name, function, usage) \
  int function(int argc, char** argv);           \
  constexpr const char* function##_usage = usage;
#include "subcommands.def"
#undef KODRIK_SUBCOMMAND

#endif
