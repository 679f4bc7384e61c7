// The kodrik command line: which operation a run does, on which board, and
// the file it works on.
//
// Written by hand over one table of options rather than with CLI11. The
// table below is the whole grammar (a name, whether it takes a value, its
// help line, what it sets), so the parser is a loop over argv and a lookup in
// the table, about as long as the glue CLI11 itself would need. CLI11 would
// also bring its own usage, error and help texts, and every one of them would
// have to be overridden: a run without a file, or with two, must still print
// "Useage: kodrik file.jed" exactly as the one-argument program always did.
// And the Windows cross-build would need CLI11's header and licence vendored
// under third_party/, since MinGW does not see the Debian package.
#ifndef KODRIK_APP_OPTIONS_H
#define KODRIK_APP_OPTIONS_H

#include <array>

namespace kodrik {

// One per run. A write is what a bare file argument asks for.
enum class operation { write, list, help, version, detect, verify, read, erase, blank_check };

// What the write's file holds, told by its name: a file ending in ".svf" (in
// any case) is SVF, anything else a JEDEC fuse map.
enum class input_kind { jedec, svf };

struct options {
  operation what = operation::write;
  int board = 0;  // the Nth board the driver offers
  bool fast = false;
  const char* file = nullptr;  // the write's or the operation's file; points into argv
  input_kind input = input_kind::jedec;
};

enum class option_effect {
  choose_operation,  // sets options::what
  choose_board,      // sets options::board from its value
  choose_fast,       // sets options::fast
  end_of_options,    // every later argument is a file, even one starting "--"
};

// One row per option. An operation that is added later is one more row with
// choose_operation, its enumerator and, when it reads or writes a file, a
// value name ("FILE").
struct option_row {
  const char* name;        // "--board"
  const char* value_name;  // "N" when the option takes a value, else nullptr
  option_effect effect;
  operation what;     // for choose_operation
  bool uses_a_board;  // for choose_operation: --board and --fast may go with it
  const char* help;
};

constexpr std::array<option_row, 11> option_table{{
    {"--detect", nullptr, option_effect::choose_operation, operation::detect, true,
     "show the chip's IDCODE, the device it names and its protection"},
    {"--verify", "FILE", option_effect::choose_operation, operation::verify, true,
     "compare the chip with the JEDEC file FILE word by word"},
    {"--read", "FILE", option_effect::choose_operation, operation::read, true,
     "read the chip back into the JEDEC file FILE"},
    {"--erase", nullptr, option_effect::choose_operation, operation::erase, true,
     "erase the chip, then check that it is blank"},
    {"--blank-check", nullptr, option_effect::choose_operation, operation::blank_check, true,
     "check that the chip is blank"},
    {"--list", nullptr, option_effect::choose_operation, operation::list, false,
     "list the boards attached and whether each runs kodrik's firmware"},
    {"--board", "N", option_effect::choose_board, operation::write, false,
     "use the Nth board, counted from 0 as --list shows them (default 0)"},
    {"--fast", nullptr, option_effect::choose_fast, operation::write, false,
     "write with standard SVF timing: waits only where the chip needs them"},
    {"--help", nullptr, option_effect::choose_operation, operation::help, false, "show this help"},
    {"--version", nullptr, option_effect::choose_operation, operation::version, false,
     "show the version"},
    {"--", nullptr, option_effect::end_of_options, operation::write, false,
     "end of options: what follows is the file, even if it starts with --"},
}};

// Highest board number --board takes.
constexpr int max_board_number = 999;

enum class parse_status {
  ok,
  usage,  // no file to write, or more than one file: the usage line
  error,  // a message says what is wrong
};

struct parse_result {
  parse_status status = parse_status::ok;
  options chosen;
  std::array<char, 160> message{};  // for error: one line, ending in '\n'
};

// Reads argv[1..argc-1]. An argument that starts with "--" is an option
// (given as "--name value" or "--name=value"); any other is the file to
// write. Each option may appear once, and one operation per run.
parse_result parse_options(int argc, const char* const* argv);

}  // namespace kodrik

#endif
