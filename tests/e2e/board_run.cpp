/*
 * Runs kodrik with the report path appended to its environment and reads the report afterwards.
 * Report values are found by plain text search, and kodrik-vboard compares the chip file with a
 * design.
 */
#include "board_run.h"

board_run run_kodrik_on_board(const scratch_directory& dir,
                              const std::vector<std::string>& arguments,
                              std::vector<std::string> environment) {
  environment.push_back("KODRIK_VBOARD_REPORT=" + dir.file("report.json"));
  board_run run{run_program(KODRIK_PROGRAM, arguments, dir.path(), environment), ""};
  run.report = read_file(dir.file("report.json"));
  return run;
}

std::string report_value(const std::string& report, const std::string& key) {
  const std::string quoted = "\"" + key + "\": ";
  const auto at = report.find(quoted);
  if (at == std::string::npos) return "(missing)";
  const auto start = at + quoted.size();
  // The value runs to the next comma or brace, so {"status": 1} gives "1" for status; a quoted
  // value keeps its quotes.
  return report.substr(start, report.find_first_of(",}", start) - start);
}

int compare_chip(const scratch_directory& dir, const std::string& design) {
  return run_program(KODRIK_VBOARD_PROGRAM, {"compare", "chip.jed", design}, dir.path())
      .exit_status;
}
