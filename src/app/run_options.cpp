/*
 * Reads a two- or three-argument command line into run_options, then runs the translation stages
 * its mode needs. parse_run_options settles the mode once, from the file name and --fast.
 * translate_input then makes one compiler call on an SVF input. Otherwise a translator writes
 * svf_name and a compiler reads it back against the recorded content_check.
 */
#include "app/run_options.h"

#include <cctype>
#include <cstring>

#include "jedec/fast_svf_writer.h"
#include "jedec/svf_writer.h"
#include "svf/standard_svf_compiler.h"
#include "svf/svf_compiler.h"

namespace kodrik {

namespace {

bool has_svf_suffix(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length < 4) return false;
  const char* suffix = name + length - 4;
  return suffix[0] == '.' && std::tolower(static_cast<unsigned char>(suffix[1])) == 's' &&
         std::tolower(static_cast<unsigned char>(suffix[2])) == 'v' &&
         std::tolower(static_cast<unsigned char>(suffix[3])) == 'f';
}

}  // namespace

int parse_run_options(int argc, char** argv, run_options* options) {
  bool fast = false;
  // Accepts exactly one file, with --fast before or after it; on -1, options is left unchanged.
  if (argc == 2) {
    options->input = argv[1];
  } else if (argc == 3 && std::strcmp(argv[1], "--fast") == 0) {
    options->input = argv[2];
    fast = true;
  } else if (argc == 3 && std::strcmp(argv[2], "--fast") == 0) {
    options->input = argv[1];
    fast = true;
  } else {
    return -1;
  }
  // The suffix wins over --fast, so "--fast a.SVF" plays the file as SVF.
  options->mode = has_svf_suffix(options->input) ? input_mode::svf
                  : fast                         ? input_mode::fast_jedec
                                                 : input_mode::jedec;
  return 0;
}

stage_result translate_input(const run_options& options, const char* svf_name,
                             const char* bytecode_name) {
  switch (options.mode) {
    case input_mode::svf:
      // An SVF input needs no translator, so svf_name goes unused.
      return standard_svf_to_bytecode(options.input, bytecode_name);
    case input_mode::fast_jedec: {
      // The compiler reads back what the translator wrote, and nothing else.
      content_check svf_written;
      stage_result result = jed_to_fast_svf(options.input, svf_name, &svf_written);
      if (result.failed) return result;
      return standard_svf_to_bytecode(svf_name, bytecode_name, &svf_written);
    }
    case input_mode::jedec:
      // Falls out of the switch to the plain JEDEC path below.
      break;
  }
  content_check svf_written;
  stage_result result = jed_to_svf(options.input, svf_name, &svf_written);
  if (result.failed) return result;
  return svf_to_bytecode(svf_name, bytecode_name, &svf_written);
}

}  // namespace kodrik
