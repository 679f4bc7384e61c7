// The kodrik command as a user runs it against a board: every row of the
// failure table (usage, no board, a bare controller, a firmware already
// answering, a refused halt, success, a stuck fuse, a board that never comes
// back), with the exact console output, the exit status, the files left
// behind, and the chip's contents afterwards.
#include "chip.h"
#include "fuse_map_writer.h"
#include "board_run.h"
#include "kodrik_console.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const std::string written = "Write start.\n" + std::string(666, '.') + "\n";

// A random design with the protect fuses clear: a write-protected chip
// refuses the erase of the next run, as the real one does.
fuse_bits random_design(std::uint32_t seed) {
  fuse_bits fuses = random_fuse_bits(seed);
  for (int fuse : xc9572xl::write_protect_fuses) fuses[fuse] = 0;
  for (int fuse : xc9572xl::read_protect_fuses) fuses[fuse] = 0;
  return fuses;
}

// Runs kodrik on design.jed in dir with the given board settings.
board_run run_kodrik(const scratch_directory& dir, std::vector<std::string> environment) {
  return run_kodrik_on_board(dir, {"design.jed"}, std::move(environment));
}

// The virtual board comes into being at the first device call and writes its
// report when the run ends, so a missing report shows the board was never
// opened.
TEST(BoardRun, UsageNeedsNoBoard) {
  const std::vector<std::vector<std::string>> argument_lists{{}, {"a.jed", "b.jed"}};
  for (const auto& arguments : argument_lists) {
    scratch_directory dir;
    const program_result result =
        run_program(KODRIK_PROGRAM, arguments, dir.path(),
                    {"KODRIK_BOARD=virtual", "KODRIK_VBOARD_REPORT=" + dir.file("report.json")});
    EXPECT_EQ(banner + "Useage: kodrik file.jed\n", result.output) << arguments.size();
    EXPECT_EQ(255, result.exit_status) << arguments.size();
    EXPECT_FALSE(file_exists(dir.file("report.json"))) << arguments.size();
  }
}

struct refusal_case {
  const char* name;
  std::vector<std::string> environment;
  std::string output;
};

// Each ends before any file is touched: no SVF or byte-code file appears.
TEST(BoardRun, BoardThatCannotBeUsedEndsTheRunBeforeAnyFile) {
  const std::vector<refusal_case> cases{
      {"no board", {"KODRIK_BOARD="}, banner + cannot_open_board},
      {"bare controller",
       {"KODRIK_BOARD=virtual", "KODRIK_VBOARD_SETUP=bare"},
       banner + cannot_open_board},
      {"halt refused",
       {"KODRIK_BOARD=virtual", "KODRIK_VBOARD_SETUP=refuse-halt"},
       banner + "i8051 halt err.\n" + cannot_open_board},
      {"never comes back",
       {"KODRIK_BOARD=virtual", "KODRIK_VBOARD_SETUP=never-back"},
       banner + cannot_open_board},
  };
  for (const auto& c : cases) {
    scratch_directory dir;
    ASSERT_EQ(0, write_fuse_map(dir.file("design.jed"), random_design(1)));
    const board_run run = run_kodrik(dir, c.environment);
    EXPECT_EQ(c.output, run.result.output) << c.name;
    EXPECT_EQ(255, run.result.exit_status) << c.name;
    EXPECT_FALSE(file_exists(dir.file("design.svf"))) << c.name;
    EXPECT_FALSE(file_exists(dir.file("design.xsvf"))) << c.name;
  }
}

TEST(BoardRun, BoardThatNeverComesBackIsGivenUpAfterThirtySecondsOfBoardTime) {
  scratch_directory dir;
  ASSERT_EQ(0, write_fuse_map(dir.file("design.jed"), random_design(1)));
  const board_run run = run_kodrik(dir, {"KODRIK_BOARD=virtual", "KODRIK_VBOARD_SETUP=never-back"});
  const double device_time = std::stod(report_value(run.report, "device_time_s"));
  EXPECT_GE(device_time, 30.0);
  EXPECT_LT(device_time, 31.0);
}

TEST(BoardRun, DesignIsProgrammedAndAnotherOneOverIt) {
  scratch_directory dir;
  ASSERT_EQ(0, write_fuse_map(dir.file("first.jed"), random_design(11)));
  ASSERT_EQ(0, write_fuse_map(dir.file("design.jed"), random_design(11)));
  const board_run first = run_kodrik(dir, {"KODRIK_BOARD=virtual:chip.jed"});
  EXPECT_EQ(banner + written + "CPLD write complete.\n", first.result.output);
  EXPECT_EQ(0, first.result.exit_status);
  EXPECT_EQ(0, compare_chip(dir, "first.jed"));

  // The report: one JSON object with the run's figures.
  for (const char* key :
       {"device_time_s", "wall_time_s", "cycles", "tck_pulses", "data_scans", "retries",
        "cycles_per_data_bit", "wait_unit_us", "stream_time_s", "erases", "aborted_operations"})
    EXPECT_NE("(missing)", report_value(first.report, key)) << key;
  EXPECT_EQ("108", report_value(first.report, "rows_programmed"));
  EXPECT_EQ("667", report_value(first.report, "usb_out_packets"));
  EXPECT_EQ("1", report_value(first.report, "usb_in_packets"));
  EXPECT_EQ("1", report_value(first.report, "status"));

  // A programmed chip is erased and takes another design.
  ASSERT_EQ(0, write_fuse_map(dir.file("design.jed"), random_design(12)));
  const board_run second = run_kodrik(dir, {"KODRIK_BOARD=virtual:chip.jed"});
  EXPECT_EQ(banner + written + "CPLD write complete.\n", second.result.output);
  EXPECT_EQ(0, compare_chip(dir, "design.jed"));
  EXPECT_NE(0, compare_chip(dir, "first.jed"));
}

// Each dot is flushed as it is printed, so the user sees the stream go out;
// held back in the buffer, all the dots would come through the pipe at the
// end together with the verdict.
TEST(BoardRun, ProgressDotsReachTheConsoleBeforeTheVerdict) {
  scratch_directory dir;
  ASSERT_EQ(0, write_fuse_map(dir.file("design.jed"), random_design(31)));
  const board_run run = run_kodrik(dir, {"KODRIK_BOARD=virtual"});
  const std::string& output = run.result.output;
  const std::size_t write_start = output.find("Write start.\n");
  const std::size_t verdict = output.find("CPLD write complete.\n");
  ASSERT_NE(write_start, std::string::npos) << output;
  ASSERT_NE(verdict, std::string::npos) << output;
  const std::size_t first_dot = write_start + 13;
  std::size_t piece_end = 0;
  for (const std::string& piece : run.result.pieces) {
    piece_end += piece.size();
    if (piece_end > first_dot) break;
  }
  EXPECT_LE(piece_end, verdict) << "the first dot came through together with the verdict";
}

TEST(BoardRun, FirmwareAlreadyAnsweringIsUsedWithoutLoadOrWait) {
  scratch_directory dir;
  ASSERT_EQ(0, write_fuse_map(dir.file("design.jed"), random_design(21)));
  const board_run run =
      run_kodrik(dir, {"KODRIK_BOARD=virtual:chip.jed", "KODRIK_VBOARD_SETUP=answering"});
  EXPECT_EQ(banner + written + "CPLD write complete.\n", run.result.output);
  EXPECT_EQ(0, run.result.exit_status);
  EXPECT_EQ(0, compare_chip(dir, "design.jed"));
}

// A failed write must not pass for a good one with a script that reads only
// the exit status.
TEST(BoardRun, StuckFuseGivesTheFailureVerdictWithExitStatusOne) {
  scratch_directory dir;
  fuse_bits design = random_design(31);
  const int fuse = fuse_number(40, 2, 1, 3);
  design[fuse] = 1;
  ASSERT_EQ(0, write_fuse_map(dir.file("design.jed"), design));
  const board_run run =
      run_kodrik(dir, {"KODRIK_BOARD=virtual:chip.jed",
                       "KODRIK_VBOARD_SETUP=stuck-fuse=" + std::to_string(fuse) + ":0"});
  EXPECT_EQ(banner + written + "****** ERR *******\n", run.result.output);
  EXPECT_EQ(1, run.result.exit_status);
  EXPECT_EQ("2", report_value(run.report, "status"));
  EXPECT_NE(0, compare_chip(dir, "design.jed"));
}

TEST(BoardRun, UnplugInTheMiddleOfTheStreamEndsWithTheFailureVerdict) {
  scratch_directory dir;
  ASSERT_EQ(0, write_fuse_map(dir.file("design.jed"), random_design(41)));
  const board_run run =
      run_kodrik(dir, {"KODRIK_BOARD=virtual:chip.jed", "KODRIK_VBOARD_SETUP=unplug-after=20000"});
  EXPECT_EQ(banner + written + "****** ERR *******\n", run.result.output);
  EXPECT_EQ(1, run.result.exit_status);
  EXPECT_EQ("-1", report_value(run.report, "status"));
}

}  // namespace
