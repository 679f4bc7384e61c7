// The options through the kodrik program: help and version without a board,
// choosing a board by number, and the listing of boards, on the virtual board.
#include "fuse_map_writer.h"
#include "board_run.h"
#include "kodrik_console.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OptionsRun, HelpShowsEveryOptionAndTouchesNoBoard) {
  scratch_directory dir;
  const board_run run = run_kodrik_on_board(dir, {"--help"}, {"KODRIK_BOARD=virtual"});
  EXPECT_EQ(0, run.result.exit_status);
  EXPECT_EQ(banner, run.result.output.substr(0, banner.size()));
  for (const char* option :
       {"\n  --list ", "\n  --board N ", "\n  --fast ", "\n  --help ", "\n  --version ", "\n  -- "})
    EXPECT_NE(std::string::npos, run.result.output.find(option)) << option;
  EXPECT_NE(std::string::npos, run.result.output.find("\nUsage: kodrik [--board N]"));
  EXPECT_EQ(std::string::npos, run.result.output.find("Useage"));
  EXPECT_EQ("", run.report);
}

TEST(OptionsRun, VersionIsTheBannerAlone) {
  scratch_directory dir;
  const board_run run = run_kodrik_on_board(dir, {"--version"}, {"KODRIK_BOARD=virtual"});
  EXPECT_EQ(banner, run.result.output);
  EXPECT_EQ(0, run.result.exit_status);
  EXPECT_EQ("", run.report);
}

// The virtual board is the only board there is: board 0 takes the design,
// board 1 cannot be opened and the run ends before any file is written.
TEST(OptionsRun, BoardNumberChoosesTheBoard) {
  scratch_directory dir;
  ASSERT_EQ(0, write_fuse_map(dir.file("design.jed"), zero_fuse_bits()));
  const board_run second =
      run_kodrik_on_board(dir, {"--board", "1", "design.jed"}, {"KODRIK_BOARD=virtual:chip.jed"});
  EXPECT_EQ(banner + cannot_open_board, second.result.output);
  EXPECT_EQ(255, second.result.exit_status);
  EXPECT_FALSE(file_exists(dir.file("design.svf")));
  EXPECT_FALSE(file_exists(dir.file("design.xsvf")));

  const board_run first =
      run_kodrik_on_board(dir, {"design.jed", "--board=0"}, {"KODRIK_BOARD=virtual:chip.jed"});
  EXPECT_EQ(0, first.result.exit_status);
  EXPECT_EQ(banner + "Write start.\n" + std::string(666, '.') + "\nCPLD write complete.\n",
            first.result.output);
  EXPECT_EQ(0, run_program(KODRIK_VBOARD_PROGRAM, {"compare", "chip.jed", "design.jed"}, dir.path())
                   .exit_status);
}

struct listing_case {
  const char* name;
  std::vector<std::string> environment;
  std::string line;
};

// Each board's texts are read, nothing is loaded: no reload wait passes on
// the board (a load waits two seconds for the board to come back) and the
// chip sees no clock.
TEST(OptionsRun, ListShowsWhatEachBoardRunsWithoutLoadingAnything) {
  const std::vector<listing_case> cases{
      {"firmware from power-up",
       {"KODRIK_BOARD=virtual"},
       "Board 0: kodrik firmware (WRFW V100)\n"},
      {"answering",
       {"KODRIK_BOARD=virtual", "KODRIK_VBOARD_SETUP=answering"},
       "Board 0: firmware kodrik uses as it is (WRFW XXXX)\n"},
      {"bare",
       {"KODRIK_BOARD=virtual", "KODRIK_VBOARD_SETUP=bare"},
       "Board 0: no string descriptors, not usable\n"},
  };
  for (const listing_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_directory dir;
    const board_run run = run_kodrik_on_board(dir, {"--list"}, c.environment);
    EXPECT_EQ(banner + c.line, run.result.output);
    EXPECT_EQ(0, run.result.exit_status);
    EXPECT_LT(std::stod(report_value(run.report, "device_time_s")), 1.0);
    EXPECT_EQ("0", report_value(run.report, "tck_pulses"));
    EXPECT_EQ("0", report_value(run.report, "usb_out_packets"));
  }
}

TEST(OptionsRun, ListWithoutABoardSaysSo) {
  scratch_directory dir;
  const board_run run = run_kodrik_on_board(dir, {"--list"}, {"KODRIK_BOARD="});
  EXPECT_EQ(banner + "No board found.\n", run.result.output);
  EXPECT_EQ(0, run.result.exit_status);
}

}  // namespace
