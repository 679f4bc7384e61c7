// kodrik with standard SVF timing against the virtual board: an SVF file of
// another tool, the --fast write, the same file in OpenOCD, a wait cut too
// short, and a file the board cannot play.
#include "fuse_map_writer.h"
#include "jedec/fast_svf_writer.h"
#include "board_run.h"
#include "kodrik_console.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string fixture = std::string(KODRIK_FIXTURES_DIR) + "/spi_sd_card-xc9572xl-10-VQ44";

board_run run_kodrik(const scratch_directory& dir, const std::vector<std::string>& arguments) {
  return run_kodrik_on_board(dir, arguments, {"KODRIK_BOARD=virtual:chip.jed"});
}

// "Write start.", a dot per packet of the stream, the verdict.
std::string write_console(const scratch_directory& dir, const std::string& bytecode,
                          const std::string& verdict) {
  const std::size_t packets = (read_file(dir.file(bytecode)).size() + 63) / 64;
  return banner + "Write start.\n" + std::string(packets, '.') + "\n" + verdict;
}

// The --fast SVF of the fixture design with what needs the new records left
// out (the TAP reset, the protect check, the wait after leaving ISP mode):
// it still erases, programs and verifies with standard timing.
std::string fast_svf_of_known_records(const scratch_directory& dir) {
  const std::string full = dir.file("full.svf");
  EXPECT_FALSE(kodrik::jed_to_fast_svf((fixture + ".jed").c_str(), full.c_str()).failed);
  std::istringstream in(read_file(full));
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (line != "STATE RESET;" && line.find("SIR 8 TDI (ff) TDO") != 0 &&
        line != "RUNTEST 100 TCK;")
      kept += line + "\n";
  return kept;
}

TEST(StandardSvfRun, SvfOfKnownRecordsProgramsTheChipAtItsOwnPace) {
  scratch_directory dir;
  ASSERT_EQ(0, write_file(dir.file("design.svf"), fast_svf_of_known_records(dir)));
  const board_run run = run_kodrik(dir, {"design.svf"});
  EXPECT_EQ(write_console(dir, "design.xsvf", "CPLD write complete.\n"), run.result.output);
  EXPECT_EQ(0, run.result.exit_status);
  EXPECT_EQ(0, compare_chip(dir, fixture + ".jed"));
  EXPECT_EQ("1", report_value(run.report, "erases"));
  EXPECT_EQ("108", report_value(run.report, "rows_programmed"));
  EXPECT_EQ("0", report_value(run.report, "aborted_operations"));
  EXPECT_EQ("0", report_value(run.report, "retries"));
}

TEST(StandardSvfRun, EraseWaitCutShortFailsTheWrite) {
  scratch_directory dir;
  std::string svf = fast_svf_of_known_records(dir);
  const auto erase_wait = svf.find("RUNTEST 200000 TCK;");
  ASSERT_NE(std::string::npos, erase_wait);
  svf.replace(erase_wait, 19, "RUNTEST 150000 TCK;");
  ASSERT_EQ(0, write_file(dir.file("design.svf"), svf));
  const board_run run = run_kodrik(dir, {"design.svf"});
  EXPECT_EQ(write_console(dir, "design.xsvf", "****** ERR *******\n"), run.result.output);
  EXPECT_EQ(1, run.result.exit_status);
  EXPECT_EQ("0", report_value(run.report, "erases"));
  EXPECT_NE("0", report_value(run.report, "aborted_operations"));
}

TEST(StandardSvfRun, RefusedSvfIsNamedWithItsLineAndNothingIsPlayed) {
  scratch_directory dir;
  ASSERT_EQ(0, write_file(dir.file("x.SVF"), "SIR 8 TDI (fe);\n// next\nHIR 8 TDI (ff);\n"));
  const board_run run = run_kodrik(dir, {"x.SVF"});
  EXPECT_EQ(banner + "x.SVF:3: header or trailer other than 0 bits\n", run.result.output);
  EXPECT_EQ(255, run.result.exit_status);
  EXPECT_FALSE(file_exists(dir.file("x.xsvf")));
  EXPECT_EQ("0", report_value(run.report, "usb_out_packets"));
}

// An instruction scan that expects TDO is checked: the chip's IR capture
// (000xxx01: its low two bits are always 01) cannot read as 00, so the run
// fails.
// An SVF that ends on the erase's wait: the erase completes in that time
// although no TCK follows, so the chip file kept afterwards is erased.
TEST(StandardSvfRun, EraseThatEndsTheFileIsKeptInTheChipFile) {
  scratch_directory dir;
  ASSERT_EQ(0, write_file(dir.file("chip.jed"), read_file(fixture + ".jed")));
  ASSERT_EQ(0, write_fuse_map(dir.file("erased.jed"), zero_fuse_bits()));
  ASSERT_EQ(0, write_file(dir.file("erase.svf"),
                          "SIR 8 TDI (e8);\nSDR 6 TDI (05);\nRUNTEST 100 TCK;\n"
                          "SIR 8 TDI (ed);\nSDR 18 TDI (03ffff);\nRUNTEST 200000 TCK;\n"));
  const board_run run = run_kodrik(dir, {"erase.svf"});
  EXPECT_EQ(0, run.result.exit_status) << run.result.output;
  EXPECT_EQ("1", report_value(run.report, "erases"));
  EXPECT_EQ(0, compare_chip(dir, "erased.jed"));
}

TEST(StandardSvfRun, InstructionScanWithOtherTdoFailsTheRun) {
  scratch_directory dir;
  write_file(dir.file("probe.svf"), "SIR 8 TDI (ff) TDO (00);\n");
  const auto run = run_kodrik(dir, {"probe.svf"});
  EXPECT_EQ(write_console(dir, "probe.xsvf", "****** ERR *******\n"), run.result.output);
  EXPECT_EQ(1, run.result.exit_status);
}

TEST(StandardSvfRun, VendorSvfProgramsAnErasedChipEqualToItsJedecFile) {
  scratch_directory dir;
  ASSERT_EQ(0, write_file(dir.file("vendor.svf"), read_file(fixture + ".svf")));
  const board_run run = run_kodrik(dir, {"vendor.svf"});
  EXPECT_EQ(write_console(dir, "vendor.xsvf", "CPLD write complete.\n"), run.result.output);
  EXPECT_EQ(0, compare_chip(dir, fixture + ".jed"));
  EXPECT_EQ("0", report_value(run.report, "aborted_operations"));
  EXPECT_EQ(read_file(fixture + ".svf"), read_file(dir.file("vendor.svf")));
}

TEST(StandardSvfRun, FastWriteProgramsTheDesignWithNoOperationCutShort) {
  scratch_directory dir;
  ASSERT_EQ(0, write_file(dir.file("design.jed"), read_file(fixture + ".jed")));
  const board_run run = run_kodrik(dir, {"--fast", "design.jed"});
  EXPECT_EQ(write_console(dir, "design.xsvf", "CPLD write complete.\n"), run.result.output);
  EXPECT_EQ(0, run.result.exit_status);
  EXPECT_EQ(0, compare_chip(dir, "design.jed"));
  EXPECT_EQ("1", report_value(run.report, "erases"));
  EXPECT_EQ("108", report_value(run.report, "rows_programmed"));
  EXPECT_EQ("0", report_value(run.report, "aborted_operations"));
  // The board's longest idle, the erase's 200 ms, over the units asked for.
  const double unit = std::stod(report_value(run.report, "wait_unit_us"));
  EXPECT_GE(unit, 16.0);
  EXPECT_LE(unit, 16.5);
}

// OpenOCD plays the --fast SVF through the virtual chip's remote_bitbang
// server; the server writes the chip file when OpenOCD quits.
TEST(StandardSvfRun, OpenOcdPlaysTheFastSvfToAnEqualChip) {
  if (std::system("command -v openocd > /dev/null 2>&1") != 0) GTEST_SKIP() << "no openocd";
  scratch_directory dir;
  const std::string svf = dir.file("design.svf");
  ASSERT_FALSE(kodrik::jed_to_fast_svf((fixture + ".jed").c_str(), svf.c_str()).failed);
  const std::string serve = std::string("cd ") + dir.path() + " && " + KODRIK_VBOARD_PROGRAM +
                            " serve-jtag --port 0 chip.jed > serve.log 2>&1 &";
  ASSERT_EQ(0, std::system(serve.c_str()));
  std::string port;
  for (int k = 0; k < 100 && port.empty(); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string log = read_file(dir.file("serve.log"));
    const auto colon = log.rfind(':');
    if (colon != std::string::npos && log.find('\n', colon) != std::string::npos)
      port = log.substr(colon + 1, log.find('\n', colon) - colon - 1);
  }
  ASSERT_FALSE(port.empty());
  const program_result openocd =
      run_program("/bin/sh",
                  {"-c",
                   "openocd -c 'adapter driver remote_bitbang; remote_bitbang host 127.0.0.1; "
                   "remote_bitbang port " +
                       port +
                       "; transport select jtag; jtag newtap xc9572xl tap -irlen 8; init; "
                       "svf -tap xc9572xl.tap design.svf -quiet; shutdown' > openocd.log 2>&1"},
                  dir.path());
  EXPECT_EQ(0, openocd.exit_status) << read_file(dir.file("openocd.log"));
  for (int k = 0; k < 100 && read_file(dir.file("serve.log")).find("quit") == std::string::npos;
       ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string served = read_file(dir.file("serve.log"));
  EXPECT_NE(std::string::npos, served.find("1 erases, 108 rows programmed, 0 aborted")) << served;
  EXPECT_EQ(0, compare_chip(dir, fixture + ".jed"));
}

}  // namespace
