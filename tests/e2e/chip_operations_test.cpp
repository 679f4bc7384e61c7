// The operations that hear the chip, end to end on the virtual board: a
// written design is detected, verified, read back and compared, erased and
// found blank; another design's words are listed; a protected chip refuses.
// These need the player's capture records (XSDRCAP, XSIRCAP, XFLUSH).
#include "chip.h"
#include "fuse_map_writer.h"
#include "kodrik_console.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test gets a fresh directory whose chip.jed is the virtual board's chip, so each run within
// one test sees the chip that the previous run left.
struct operations_dir {
  scratch_directory dir;
  // Every run names chip.jed as the board's chip and sends the board's report to report.json in
  // the same directory.
  program_result run(const std::vector<std::string>& arguments) {
    return run_program(
        KODRIK_PROGRAM, arguments, dir.path(),
        {"KODRIK_BOARD=virtual:chip.jed", "KODRIK_VBOARD_REPORT=" + dir.file("report.json")});
  }
  // Exit status of kodrik-vboard compare on two files in the directory; the tests read 0 as the
  // two holding the same fuses.
  int compare(const std::string& a, const std::string& b) {
    return run_program(KODRIK_VBOARD_PROGRAM, {"compare", a, b}, dir.path()).exit_status;
  }
};

// Random fuses from the seed with each write-protect and read-protect fuse cleared, so a later run
// can still read back and erase the chip.
fuse_bits unprotected(std::uint32_t seed) {
  fuse_bits fuses = random_fuse_bits(seed);
  for (int fuse : xc9572xl::write_protect_fuses) fuses[fuse] = 0;
  for (int fuse : xc9572xl::read_protect_fuses) fuses[fuse] = 0;
  return fuses;
}

TEST(ChipOperations, WrittenDesignIsDetectedVerifiedReadBackErasedAndBlank) {
  operations_dir ops;
  // Two unprotected designs from different seeds; only design.jed is programmed, so other.jed
  // serves as the mismatch for verify.
  ASSERT_EQ(0, write_fuse_map(ops.dir.file("design.jed"), unprotected(21)));
  ASSERT_EQ(0, write_fuse_map(ops.dir.file("other.jed"), unprotected(22)));
  ASSERT_EQ(0, ops.run({"design.jed"}).exit_status);

  const program_result detect = ops.run({"--detect"});
  EXPECT_EQ(
      banner + "IDCODE 59604093: XC9572XL, version 5\nWrite-protect: off. Read-protect: off.\n",
      detect.output);
  EXPECT_EQ(0, detect.exit_status);

  const program_result verify = ops.run({"--verify", "design.jed"});
  EXPECT_NE(std::string::npos, verify.output.find("verify OK\n")) << verify.output;
  EXPECT_EQ(0, verify.exit_status);

  // Verifying against a design the chip does not hold lists word 000 first, summarises the rest,
  // and exits with 1.
  const program_result differ = ops.run({"--verify", "other.jed"});
  EXPECT_NE(std::string::npos, differ.output.find("Word 000: expected ")) << differ.output;
  EXPECT_NE(std::string::npos, differ.output.find("more differing words.\n"));
  EXPECT_EQ(1, differ.exit_status);

  // The read must both succeed and produce a file that compares equal to the programmed design.
  const program_result read = ops.run({"--read", "back.jed"});
  EXPECT_EQ(0, read.exit_status) << read.output;
  EXPECT_EQ(0, ops.compare("back.jed", "design.jed"));
  // The read-back file programs the same chip.
  ASSERT_EQ(0, ops.run({"back.jed"}).exit_status);
  // After programming from back.jed, the chip still compares equal to design.jed, so the read-back
  // file carried the whole design.
  EXPECT_EQ(0, ops.compare("chip.jed", "design.jed"));

  // On the programmed chip the blank check fails with status 1, not the 255 of a setup problem.
  const program_result not_blank = ops.run({"--blank-check"});
  EXPECT_NE(std::string::npos, not_blank.output.find("The chip is not blank: "))
      << not_blank.output;
  EXPECT_EQ(1, not_blank.exit_status);

  // The erase ends with its own blank check; the separate run after it then finds the erased chip
  // in chip.jed.
  const program_result erase = ops.run({"--erase"});
  EXPECT_NE(std::string::npos, erase.output.find("Erase complete.\nThe chip is blank.\n"))
      << erase.output;
  EXPECT_EQ(0, erase.exit_status);
  const program_result blank = ops.run({"--blank-check"});
  EXPECT_EQ(banner + "The chip is blank.\n", blank.output);
  EXPECT_EQ(0, blank.exit_status);
}

TEST(ChipOperations, ProtectedChipRefusesReadAndErase) {
  operations_dir ops;
  fuse_bits fuses = unprotected(23);
  // Setting every protect fuse keeps the other fuses random but turns both protections on.
  for (int fuse : xc9572xl::write_protect_fuses) fuses[fuse] = 1;
  for (int fuse : xc9572xl::read_protect_fuses) fuses[fuse] = 1;
  ASSERT_EQ(0, write_fuse_map(ops.dir.file("design.jed"), fuses));
  // The first run writes the protected design to a fresh chip; its protection only shows in the
  // runs after it.
  ASSERT_EQ(0, ops.run({"design.jed"}).exit_status);

  const program_result detect = ops.run({"--detect"});
  EXPECT_NE(std::string::npos, detect.output.find("Write-protect: on. Read-protect: on.\n"));
  const program_result read = ops.run({"--read", "back.jed"});
  EXPECT_NE(std::string::npos, read.output.find("read-protected")) << read.output;
  EXPECT_EQ(1, read.exit_status);
  // No fuse data reaches back.jed when the read is refused.
  EXPECT_EQ("", read_file(ops.dir.file("back.jed")));
  const program_result erase = ops.run({"--erase"});
  EXPECT_NE(std::string::npos, erase.output.find("write-protected")) << erase.output;
  EXPECT_EQ(1, erase.exit_status);
}

// A fuse stuck at 1 in an erased chip: the write ends with the failure
// verdict and status 1, and verify names exactly the one word that holds it.
TEST(ChipOperations, StuckFuseFailsTheWriteAndVerifyListsItsWord) {
  operations_dir ops;
  // An all-zero design, so stuck-fuse=100:1 makes exactly one word of the 1620 differ from it.
  ASSERT_EQ(0, write_fuse_map(ops.dir.file("design.jed"), zero_fuse_bits()));
  // Unlike run(), this adds the stuck-fuse setup and asks for no report.
  const auto stuck = [&](const std::vector<std::string>& arguments) {
    return run_program(KODRIK_PROGRAM, arguments, ops.dir.path(),
                       {"KODRIK_BOARD=virtual:chip.jed", "KODRIK_VBOARD_SETUP=stuck-fuse=100:1"});
  };
  const program_result write = stuck({"design.jed"});
  EXPECT_NE(std::string::npos, write.output.find("****** ERR *******\n")) << write.output;
  EXPECT_EQ(1, write.exit_status);

  const program_result verify = stuck({"--verify", "design.jed"});
  EXPECT_EQ(1, verify.exit_status);
  // The expected word is all zeros because the whole design is.
  EXPECT_NE(std::string::npos, verify.output.find("expected 00000000, read ")) << verify.output;
  EXPECT_NE(std::string::npos, verify.output.find("verify failed: 1 of 1620 words differ.\n"))
      << verify.output;
}

// A write-protected chip keeps the write's own console: its erase is
// refused, the verify pass fails, and the verdict is the failure one.
TEST(ChipOperations, WriteToAProtectedChipEndsWithTheFailureVerdict) {
  operations_dir ops;
  // Only the write-protect fuses are set, so programming protected.jed first leaves a
  // write-protected chip in chip.jed.
  fuse_bits fuses = unprotected(24);
  for (int fuse : xc9572xl::write_protect_fuses) fuses[fuse] = 1;
  ASSERT_EQ(0, write_fuse_map(ops.dir.file("protected.jed"), fuses));
  ASSERT_EQ(0, write_fuse_map(ops.dir.file("design.jed"), unprotected(25)));
  ASSERT_EQ(0, ops.run({"protected.jed"}).exit_status);
  const program_result write = ops.run({"design.jed"});
  // The progress line has the same 666 dots as a good write; only the last line tells the failure.
  EXPECT_EQ(banner + "Write start.\n" + std::string(666, '.') + "\n****** ERR *******\n",
            write.output);
  EXPECT_EQ(1, write.exit_status);
  // The chip still holds the protected design, so nothing of design.jed reached it.
  EXPECT_EQ(0, ops.compare("chip.jed", "protected.jed"));
}

// Another member of the family, or something else on the chain, is named
// and refused: exit 1.
TEST(ChipOperations, DetectNamesOtherChipsAndRefusesThem) {
  // setup is the KODRIK_VBOARD_SETUP value that sets the IDCODE; answer is the detect text
  // expected after the banner.
  struct idcode_case {
    const char* setup;
    std::string answer;
  };
  // The unknown IDCODE gets no protect line, only its version.
  const std::vector<idcode_case> cases = {
      {"idcode=59602093",
       "IDCODE 59602093: XC9536XL, version 5\nWrite-protect: off. Read-protect: off.\n"},
      {"idcode=29616093",
       "IDCODE 29616093: XC95288XL, version 2\nWrite-protect: off. Read-protect: off.\n"},
      {"idcode=1234567F", "IDCODE 1234567F: unknown, version 1\n"},
  };
  for (const idcode_case& c : cases) {
    // A fresh directory for each case; KODRIK_BOARD=virtual names no chip file here.
    scratch_directory dir;
    const program_result detect =
        run_program(KODRIK_PROGRAM, {"--detect"}, dir.path(),
                    {"KODRIK_BOARD=virtual", std::string("KODRIK_VBOARD_SETUP=") + c.setup});
    // Each case ends with the same refusal line after its detect text.
    EXPECT_EQ(banner + c.answer + "No XC9572XL answers.\n", detect.output) << c.setup;
    EXPECT_EQ(1, detect.exit_status) << c.setup;
  }
}

TEST(ChipOperations, NoBoardIsASetupProblem) {
  // With KODRIK_BOARD empty there is no board, so each operation ends with the board error and
  // 255, unlike the 1 of a failure on the chip.
  scratch_directory dir;
  for (const char* operation : {"--detect", "--erase", "--blank-check"}) {
    const program_result run =
        run_program(KODRIK_PROGRAM, {operation}, dir.path(), {"KODRIK_BOARD="});
    EXPECT_EQ(banner + cannot_open_board, run.output) << operation;
    EXPECT_EQ(255, run.exit_status) << operation;
  }
}

}  // namespace
