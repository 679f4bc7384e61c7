// A whole XC9572XL programming stream, written by the host's translator and
// compiler from a fuse map, played by the firmware into the chip model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board.h"
#include "board_host.h"
#include "fuse_map_writer.h"
#include "jedec/svf_writer.h"
#include "run_program.h"
#include "svf/svf_compiler.h"

namespace {

using namespace kodrik;

constexpr size_t kStreamBytes = 42578;
constexpr uint32_t kStatusWaitMs = 60000;

std::vector<uint8_t> compile_stream(const fuse_bits& fuses, const scratch_directory& dir) {
  const std::string jed = dir.file("design.jed");
  const std::string svf = dir.file("design.svf");
  const std::string xsvf = dir.file("design.xsvf");
  EXPECT_EQ(write_fuse_map(jed, fuses), 0);
  EXPECT_FALSE(jed_to_svf(jed.c_str(), svf.c_str()).failed);
  EXPECT_FALSE(svf_to_bytecode(svf.c_str(), xsvf.c_str()).failed);
  const std::string bytes = read_file(xsvf);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

struct Programmed {
  int status;
  vboard::Figures figures;
};

Programmed program(vboard::Board& board, const std::vector<uint8_t>& stream) {
  board.boot_firmware();
  vboard::Host host(board);
  EXPECT_TRUE(host.enumerate());
  EXPECT_TRUE(host.send_stream(stream));
  const int status = host.read_status(kStatusWaitMs);
  EXPECT_FALSE(board.controller().fault().has_value()) << board.controller().fault()->what;
  return {status, board.figures()};
}

int first_difference(const vboard::Board& board, const fuse_bits& fuses) {
  for (int f = 0; f < fuse_map_fuses; ++f) {
    if (board.chip().fuses().fuse(f) != (fuses[f] != 0)) return f;
  }
  return -1;
}

TEST(WholeStream, ProgramsTheChipToTheFuseMapAndReportsPassed) {
  scratch_directory dir;
  const fuse_bits fuses = random_fuse_bits(20261212);
  const auto stream = compile_stream(fuses, dir);
  ASSERT_EQ(stream.size(), kStreamBytes);

  vboard::Board board;
  const Programmed run = program(board, stream);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(first_difference(board, fuses), -1);
  // The erase scan runs under the opening records' wait (2,048 units, 33 ms):
  // a run-test value governs the scans after it, and the erase's own 300 ms
  // comes after the scan. The status check that follows finds the erase cut
  // short; its retry walk starts the erase again and waits the full time.
  EXPECT_EQ(run.figures.retries, 1u);
  EXPECT_GE(board.chip().counters().erases, 1u);
  EXPECT_EQ(board.chip().counters().rows_programmed, 108u);
  EXPECT_FALSE(board.chip().in_isp_mode()) << "the stream ends by leaving ISP mode";
}

TEST(WholeStream, StuckFuseFailsTheVerifyAndReportsFailed) {
  scratch_directory dir;
  const fuse_bits fuses = random_fuse_bits(7);
  const auto stream = compile_stream(fuses, dir);
  int stuck = 0;
  while (!fuses[stuck]) ++stuck;

  vboard::Board board;
  board.chip().set_stuck_fuse(stuck, false);
  const Programmed run = program(board, stream);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(first_difference(board, fuses), stuck);
  EXPECT_EQ(run.figures.retries, 1u + 8u) << "the erase check once, one verify scan 9 times";
  EXPECT_FALSE(board.chip().in_isp_mode())
      << "instruction scans after the failure still leave ISP mode";
}

}  // namespace
