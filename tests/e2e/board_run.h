// kodrik and kodrik-vboard as a user runs them against the virtual board,
// for the end-to-end tests: the console, the exit status and the board's
// report of each run, and the chip compared with a design afterwards.
#ifndef KODRIK_TESTS_E2E_BOARD_RUN_H
#define KODRIK_TESTS_E2E_BOARD_RUN_H

#include <string>
#include <vector>

#include "run_program.h"

struct board_run {
  program_result result;
  std::string report;  // the board's one-line JSON report; "" when no board was opened
};

// Runs build/kodrik in dir with the arguments and environment given; the
// virtual board writes its report to dir/report.json.
board_run run_kodrik_on_board(const scratch_directory& dir,
                              const std::vector<std::string>& arguments,
                              std::vector<std::string> environment);

// The value of a key in a run's report, as text; "(missing)" when absent.
std::string report_value(const std::string& report, const std::string& key);

// kodrik-vboard compare chip.jed DESIGN in dir: 0 when the chip holds the
// design.
int compare_chip(const scratch_directory& dir, const std::string& design);

#endif
