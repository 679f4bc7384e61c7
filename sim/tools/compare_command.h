// kodrik-vboard compare CHIP.jed DESIGN.jed: compares two XC9572XL fuse maps word by
// word, prints every differing word (row, column, both values) and exits 0
// only when the maps are equal (1 when they differ, 2 on a usage or file error).
#ifndef KODRIK_SIM_TOOLS_COMPARE_COMMAND_H
#define KODRIK_SIM_TOOLS_COMPARE_COMMAND_H

// argv[0] is the subcommand's name, the operands follow.
int compare_command(int argc, char** argv);

#endif
