// The command line as the parser reads it: each argument list with the
// options it yields, the usage line's cases, or the exact message of a
// mistake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

using namespace kodrik;

// The arguments must outlive the result: its file points into them.
parse_result parse(const std::vector<std::string>& arguments) {
  // argv[0] is the program name, so argc counts it too, and the arguments start at index 1.
  std::vector<const char*> argv{"kodrik"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return parse_options(static_cast<int>(argv.size()), argv.data());
}

// board 0 and fast false are the values when the option is absent. When file is nullptr, input is
// not checked.
struct accepted_case {
  std::vector<std::string> arguments;
  operation what;
  int board;
  bool fast;
  const char* file;  // nullptr: none
  input_kind input;
};

TEST(Options, AcceptedCommandLines) {
  // The extension test looks only at the last dot and ignores case: "PLAY.SVF" and ".svf" are SVF,
  // while "play.svf.jed", "play.xsvf" and "svf" are JEDEC. "-" and "-h" are taken as file names.
  // "--" ends the options, so "--design.jed" is a file. --board accepts leading zeros ("007" gives
  // 7) and may come after the file.
  const accepted_case cases[] = {
      {{"design.jed"}, operation::write, 0, false, "design.jed", input_kind::jedec},
      {{"design"}, operation::write, 0, false, "design", input_kind::jedec},
      {{""}, operation::write, 0, false, "", input_kind::jedec},
      {{"-"}, operation::write, 0, false, "-", input_kind::jedec},
      {{"-h"}, operation::write, 0, false, "-h", input_kind::jedec},
      {{"play.svf"}, operation::write, 0, false, "play.svf", input_kind::svf},
      {{"PLAY.SVF"}, operation::write, 0, false, "PLAY.SVF", input_kind::svf},
      {{"play.Svf"}, operation::write, 0, false, "play.Svf", input_kind::svf},
      {{".svf"}, operation::write, 0, false, ".svf", input_kind::svf},
      {{"play.svf.jed"}, operation::write, 0, false, "play.svf.jed", input_kind::jedec},
      {{"play.xsvf"}, operation::write, 0, false, "play.xsvf", input_kind::jedec},
      {{"svf"}, operation::write, 0, false, "svf", input_kind::jedec},
      {{"--board", "2", "design.jed"}, operation::write, 2, false, "design.jed", input_kind::jedec},
      {{"design.jed", "--board", "2"}, operation::write, 2, false, "design.jed", input_kind::jedec},
      {{"--board=17", "design.jed"}, operation::write, 17, false, "design.jed", input_kind::jedec},
      {{"--board", "999", "d.jed"}, operation::write, 999, false, "d.jed", input_kind::jedec},
      {{"--board", "007", "d.jed"}, operation::write, 7, false, "d.jed", input_kind::jedec},
      {{"--fast", "design.jed"}, operation::write, 0, true, "design.jed", input_kind::jedec},
      {{"--fast", "--board", "1", "p.svf"}, operation::write, 1, true, "p.svf", input_kind::svf},
      {{"--", "--design.jed"}, operation::write, 0, false, "--design.jed", input_kind::jedec},
      {{"--fast", "--", "--"}, operation::write, 0, true, "--", input_kind::jedec},
      {{"--list"}, operation::list, 0, false, nullptr, input_kind::jedec},
      {{"--help"}, operation::help, 0, false, nullptr, input_kind::jedec},
      {{"--version"}, operation::version, 0, false, nullptr, input_kind::jedec},
  };
  for (const accepted_case& c : cases) {
    const parse_result result = parse(c.arguments);
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    // On failure, the parser's own message is printed so the refused case shows why.
    ASSERT_EQ(result.status, parse_status::ok) << result.message.data();
    EXPECT_EQ(result.chosen.what, c.what);
    EXPECT_EQ(result.chosen.board, c.board);
    EXPECT_EQ(result.chosen.fast, c.fast);
    // --list, --help and --version take no file, so file stays nullptr and input is left
    // unchecked.
    if (c.file == nullptr) {
      EXPECT_EQ(result.chosen.file, nullptr);
    } else {
      ASSERT_NE(result.chosen.file, nullptr);
      EXPECT_STREQ(result.chosen.file, c.file);
      EXPECT_EQ(result.chosen.input, c.input);
    }
  }
}

// No file to write, or more than one file: the program's one usage line,
// whatever options come with them.
TEST(Options, MissingOrExtraFilesAskForTheUsageLine) {
  // "--" alone still leaves no file. Files before and after "--" count together, so "a.jed --
  // b.jed" is two files.
  const std::vector<std::vector<std::string>> cases{
      {},
      {"a.jed", "b.jed"},
      {"a.jed", "b.jed", "c.jed"},
      {"--fast"},
      {"--board", "1"},
      {"--board", "1", "--fast", "a.jed", "b.jed"},
      {"--list", "a.jed", "b.jed"},
      {"--"},
      {"a.jed", "--", "b.jed"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    EXPECT_EQ(parse(arguments).status, parse_status::usage);
  }
}

struct refused_case {
  std::vector<std::string> arguments;
  std::string message;
};

// The option is named up to '=' ("--boards=1" gives "--boards") and cut to 40 characters, as the
// 500-x case shows. Names are case-sensitive. A --board value that starts with "--" is rejected as
// a number rather than read as the next option. Two operations, or --board or --fast with a
// non-write operation, are refused with the pair named.
TEST(Options, MistakesAreNamedExactly) {
  const refused_case cases[] = {
      {{"--frob", "a.jed"}, "Unknown option --frob; kodrik --help lists the options.\n"},
      {{"--boards=1", "a.jed"}, "Unknown option --boards; kodrik --help lists the options.\n"},
      {{"--Help"}, "Unknown option --Help; kodrik --help lists the options.\n"},
      {{"--" + std::string(500, 'x')},
       "Unknown option --" + std::string(38, 'x') + "; kodrik --help lists the options.\n"},
      {{"a.jed", "--board"}, "--board needs a value: --board N.\n"},
      {{"--board", "x", "a.jed"}, "--board takes a board number from 0 to 999.\n"},
      {{"--board", "-1", "a.jed"}, "--board takes a board number from 0 to 999.\n"},
      {{"--board", "1000", "a.jed"}, "--board takes a board number from 0 to 999.\n"},
      {{"--board", "1x", "a.jed"}, "--board takes a board number from 0 to 999.\n"},
      {{"--board=", "a.jed"}, "--board takes a board number from 0 to 999.\n"},
      {{"--board", "--fast", "a.jed"}, "--board takes a board number from 0 to 999.\n"},
      {{"--board", "1", "--board", "1", "a.jed"}, "--board is given more than once.\n"},
      {{"--fast", "--fast", "a.jed"}, "--fast is given more than once.\n"},
      {{"--fast=yes", "a.jed"}, "--fast takes no value.\n"},
      {{"--list=all"}, "--list takes no value.\n"},
      {{"--help", "--version"}, "--help and --version: one operation per run.\n"},
      {{"--list", "--help"}, "--list and --help: one operation per run.\n"},
      {{"--list", "a.jed"}, "--list and a file to write: one operation per run.\n"},
      {{"a.jed", "--version"}, "--version and a file to write: one operation per run.\n"},
      {{"--list", "--board", "1"}, "--board does not go with --list.\n"},
      {{"--fast", "--help"}, "--fast does not go with --help.\n"},
      {{"--version", "--board=0"}, "--board does not go with --version.\n"},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const parse_result result = parse(c.arguments);
    EXPECT_EQ(result.status, parse_status::error);
    // message is compared only up to its first NUL, through data().
    EXPECT_EQ(std::string(result.message.data()), c.message);
  }
}

}  // namespace
