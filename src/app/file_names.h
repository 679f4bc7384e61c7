// The names of the files a run writes, derived from the JEDEC argument.
#ifndef KODRIK_APP_FILE_NAMES_H
#define KODRIK_APP_FILE_NAMES_H

#include "stage_result.h"

namespace kodrik {

constexpr int file_name_size = 128;

// Copies `argument` into `base_name` cut at its first '.' (anywhere, the
// directory part included), then forms "<base>.svf" and "<base>.xsvf".
// Returns 0, or -1 without writing past any buffer when the argument or a
// derived name does not fit in file_name_size bytes with its terminator.
int derive_file_names(const char* argument, char (&base_name)[file_name_size],
                      char (&svf_name)[file_name_size], char (&bytecode_name)[file_name_size]);

// True when the argument is itself one of the derived names ("x.svf",
// "x.xsvf"; case aside on Windows): writing that output would destroy the
// input.
bool names_an_output(const char* argument, const char* svf_name, const char* bytecode_name);

// Before the run touches the board: fails with "<argument> would be
// overwritten by its own output.\n" when an output is the input under its own
// name or another (a hard or symbolic link), or with the refusals of
// check_output_path (file_safety.h) for an output that is a link or not a
// regular file.
stage_result check_output_names(const char* argument, const char* svf_name,
                                const char* bytecode_name);

}  // namespace kodrik

#endif
