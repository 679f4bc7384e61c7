/*
 * Turns argv into a parse_result in one pass, looking each option up in option_table.
 * parse_options hands every "--" argument to take_option and counts every other argument as a
 * file. take_option checks the argument against its row and records it in a gathered record.
 * check_combination then applies the rules that need the whole line. Only an ok result gets its
 * input kind from the file name. The first option mistake stops the pass, with fail writing the
 * status and message into the result.
 */
#include "app/options.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kodrik {

namespace {

// Names quoted back in a message are cut to this length, so that a message
// always fits its buffer whole.
constexpr std::size_t quoted_name_length = 40;

// Sets error and formats the message. vsnprintf cuts anything longer than the 160-byte buffer and
// always ends it with a NUL.
void fail(parse_result& result, const char* format, ...) {
  result.status = parse_status::error;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(result.message.data(), result.message.size(), format, arguments);
  va_end(arguments);
}

// The row named by the part of `argument` before any '=', or nullptr.
const option_row* row_named(const char* argument) {
  // The whole name part must match, so "--board=5" finds "--board" and "--bo" finds nothing. "--"
  // alone finds the end-of-options row.
  const std::size_t length = std::strcspn(argument, "=");
  for (const option_row& row : option_table) {
    if (std::strlen(row.name) == length && std::strncmp(row.name, argument, length) == 0)
      return &row;
  }
  return nullptr;
}

// A board number: one to three decimal digits.
bool read_board_number(const char* text, int& number) {
  const std::size_t length = std::strlen(text);
  // Only digits are taken, so a sign, a space or a fourth digit is refused. For example "007"
  // gives 7 and "1000" fails, so the result stays within 0..999.
  if (length == 0 || length > 3 || std::strspn(text, "0123456789") != length) return false;
  number = 0;
  for (const char* c = text; *c != '\0'; ++c) number = number * 10 + (*c - '0');
  return true;
}

bool ends_in_svf(const char* name) {
  static constexpr char suffix[] = ".svf";
  // Dropping one from sizeof leaves out the terminating NUL, giving 4.
  constexpr std::size_t suffix_length = sizeof suffix - 1;
  const std::size_t length = std::strlen(name);
  if (length < suffix_length) return false;
  for (std::size_t i = 0; i < suffix_length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[length - suffix_length + i]);
    // Only the name's character is lowered, so "A.SVF" matches, and so does a name that is just
    // ".svf".
    if (std::tolower(c) != suffix[i]) return false;
  }
  return true;
}

// What the loop over argv has gathered, before the rules across options.
struct gathered {
  // The first operation option; a second one is refused.
  const option_row* operation_row = nullptr;
  const option_row* board_row = nullptr;  // set when --board or --fast was given
  // Counts every non-option argument, though only the first becomes the file.
  int file_count = 0;
  // Set by "--"; every later argument is a file even if it starts with "--".
  bool options_ended = false;
  // Indexed like option_table, so that an option given twice can be refused.
  std::array<bool, option_table.size()> seen{};
};

// Applies one "--name[=value]" argument; may take the next argument as its
// value (advancing *next). False with result's message set on a mistake.
bool take_option(int argc, const char* const* argv, int* next, gathered& so_far,
                 parse_result& result) {
  const char* argument = argv[*next];
  const option_row* row = row_named(argument);
  if (row == nullptr) {
    const std::size_t name_length = std::strcspn(argument, "=");
    // An unknown name is quoted up to 40 characters with %.*s, so a long argument cannot push the
    // rest of the message out of the buffer.
    const int quoted =
        name_length < quoted_name_length ? static_cast<int>(name_length) : quoted_name_length;
    fail(result, "Unknown option %.*s; kodrik --help lists the options.\n", quoted, argument);
    return false;
  }
  // The row's position in option_table is its index into seen.
  bool& seen = so_far.seen[static_cast<std::size_t>(row - option_table.data())];
  if (seen) {
    fail(result, "%s is given more than once.\n", row->name);
    return false;
  }
  seen = true;

  const char* equals = std::strchr(argument, '=');
  const char* value = equals != nullptr ? equals + 1 : nullptr;
  if (row->value_name == nullptr && value != nullptr) {
    fail(result, "%s takes no value.\n", row->name);
    return false;
  }
  if (row->value_name != nullptr && value == nullptr) {
    // The value may be the next argument whatever it starts with, so "--read --x" reads into the
    // file "--x". Advancing *next makes the caller's loop skip that argument.
    if (*next + 1 >= argc) {
      fail(result, "%s needs a value: %s %s.\n", row->name, row->name, row->value_name);
      return false;
    }
    value = argv[++*next];
  }

  switch (row->effect) {
    case option_effect::choose_operation:
      if (so_far.operation_row != nullptr) {
        fail(result, "%s and %s: one operation per run.\n", so_far.operation_row->name, row->name);
        return false;
      }
      so_far.operation_row = row;
      result.chosen.what = row->what;
      // Only rows with a value name, such as --verify and --read, carry a file here.
      if (value != nullptr) result.chosen.file = value;
      return true;
    case option_effect::choose_board:
      // A refused value leaves board at its earlier value, since read_board_number writes it only
      // after the digits check passes.
      if (!read_board_number(value, result.chosen.board)) {
        fail(result, "%s takes a board number from 0 to %d.\n", row->name, max_board_number);
        return false;
      }
      so_far.board_row = row;
      return true;
    case option_effect::choose_fast:
      result.chosen.fast = true;
      // --fast and --board both count as a board choice, and check_combination names whichever
      // came last.
      so_far.board_row = row;
      return true;
    case option_effect::end_of_options:
      so_far.options_ended = true;
      return true;
  }
  return true;
}

// The rules that look at the whole command line at once.
void check_combination(const gathered& so_far, parse_result& result) {
  // Two or more files give the usage line before any other rule is checked.
  if (so_far.file_count > 1) {
    result.status = parse_status::usage;
    return;
  }
  const option_row* operation_row = so_far.operation_row;
  if (operation_row == nullptr) {
    // A run that asks for nothing gets the usage line; a bare file is an ordinary write and
    // passes.
    if (so_far.file_count == 0) result.status = parse_status::usage;
    return;
  }
  // An operation's file comes from its value, so a bare file beside it is a second request.
  if (so_far.file_count > 0) {
    fail(result, "%s and a file to write: one operation per run.\n", operation_row->name);
    return;
  }
  // For example "--list --fast" fails with "--fast does not go with --list."
  if (so_far.board_row != nullptr && !operation_row->uses_a_board)
    fail(result, "%s does not go with %s.\n", so_far.board_row->name, operation_row->name);
}

}  // namespace

parse_result parse_options(int argc, const char* const* argv) {
  parse_result result;
  gathered so_far;
  for (int next = 1; next < argc; ++next) {
    const char* argument = argv[next];
    // Once "--" has been seen, no later argument is treated as an option.
    if (!so_far.options_ended && std::strncmp(argument, "--", 2) == 0) {
      if (!take_option(argc, argv, &next, so_far, result)) return result;
      continue;
    }
    // Later files are only counted, so that check_combination can refuse them.
    if (++so_far.file_count == 1) result.chosen.file = argument;
  }
  check_combination(so_far, result);
  // Any chosen file gets a kind from its suffix, including one given to --verify or --read.
  if (result.status == parse_status::ok && result.chosen.file != nullptr)
    result.chosen.input = ends_in_svf(result.chosen.file) ? input_kind::svf : input_kind::jedec;
  return result;
}

}  // namespace kodrik
