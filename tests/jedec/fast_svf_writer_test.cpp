// The --fast SVF program for a real design, held against the vendor tool's
// SVF for the same design: the same program and verify images, waits only
// where the chip needs them, an erase check that does not restart the erase.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jedec/fast_svf_writer.h"
#include "run_program.h"

namespace {

using namespace kodrik;

const std::string fixture = std::string(KODRIK_FIXTURES_DIR) + "/spi_sd_card-xc9572xl-10-VQ44";

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The hex operand of `keyword` ("TDI", "TDO") in an SVF statement; "" when
// the statement has none.
std::string operand(const std::string& line, const std::string& keyword) {
  const std::string opening = " " + keyword + " (";
  const auto at = line.find(opening);
  if (at == std::string::npos) return "";
  const auto start = at + opening.size();
  return line.substr(start, line.find(')', start) - start);
}

// The "SDR 50" statements between "SIR 8 TDI (<instruction>)" and the next
// SIR, as (TDI, TDO) pairs; TDO "" when none is given.
std::vector<std::pair<std::string, std::string>> pass_scans(const std::vector<std::string>& lines,
                                                            const std::string& instruction) {
  std::vector<std::pair<std::string, std::string>> scans;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line.rfind("SIR ", 0) == 0)
      inside = line.find("TDI (" + instruction + ")") != std::string::npos;
    if (inside && line.rfind("SDR 50 TDI (", 0) == 0)
      scans.emplace_back(operand(line, "TDI"), operand(line, "TDO"));
  }
  return scans;
}

// "SDR 50 TDI (<13 digits>3) ;": a word scan with control 11 and nothing to
// check, the strobe that programs a row.
bool is_row_strobe(const std::string& line) {
  const std::string tdi = operand(line, "TDI");
  return line == "SDR 50 TDI (" + tdi + ") ;" && tdi.size() == 14 && tdi.back() == '3';
}

class FastSvf : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string svf = dir.file("design.svf");
    const stage_result result = jed_to_fast_svf((fixture + ".jed").c_str(), svf.c_str());
    ASSERT_FALSE(result.failed) << result.message;
    ours = read_lines(svf);
    vendor = read_lines(fixture + ".svf");
  }
  scratch_directory dir;
  std::vector<std::string> ours, vendor;
};

// The vendor's program pass interleaves a control-00 status scan after each
// row; without those its images are ours.
TEST_F(FastSvf, ProgramAndVerifyImagesAreTheVendorsForTheSameDesign) {
  std::vector<std::string> vendor_words, our_words;
  for (const auto& scan : pass_scans(vendor, "ea"))
    if (scan.second.empty()) vendor_words.push_back(scan.first);
  const auto our_program = pass_scans(ours, "ea");
  for (std::size_t k = 0; k + 1 < our_program.size(); ++k)
    our_words.push_back(our_program[k].first);
  ASSERT_EQ(vendor_words.size(), 1620u);
  EXPECT_EQ(our_words, vendor_words);

  const auto vendor_verify = pass_scans(vendor, "ee");
  const auto our_verify = pass_scans(ours, "ee");
  ASSERT_EQ(vendor_verify.size(), 1621u);
  EXPECT_EQ(our_verify, vendor_verify);
}

// Each RUNTEST and the statement before it: 200 ms once after the erase
// strobe, 20 ms after each row's strobe word (control 11), 1 TCK after each
// verify read, 100 TCK after leaving ISP mode; nothing else.
TEST_F(FastSvf, WaitsStandOnlyWhereTheChipNeedsThem) {
  int erase = 0, rows = 0, reads = 0, leave = 0;
  for (std::size_t k = 1; k < ours.size(); ++k) {
    if (ours[k].rfind("RUNTEST", 0) != 0) continue;
    const std::string& before = ours[k - 1];
    if (ours[k] == "RUNTEST 200000 TCK;" && before == "SDR 18 TDI (03ffff) ;")
      ++erase;
    else if (ours[k] == "RUNTEST 20000 TCK;" && is_row_strobe(before))
      ++rows;
    else if (ours[k] == "RUNTEST 1 TCK;" && before.find("SDR 50 TDI") == 0)
      ++reads;
    else if (ours[k] == "RUNTEST 100 TCK;" && before == "SIR 8 TDI (f0) ;")
      ++leave;
    else
      ADD_FAILURE() << "line " << k + 1 << ": " << ours[k] << " after " << before;
  }
  EXPECT_EQ(erase, 1);
  EXPECT_EQ(rows, 108);
  EXPECT_EQ(reads, 1620);
  EXPECT_EQ(leave, 1);
}

// Control 01 (hex digit ...d, ...1) reads the erase status without starting
// another erase; the program pass checks every row's status.
TEST_F(FastSvf, ChecksReadStatusWithoutStartingOperations) {
  const auto erase_at = std::find(ours.begin(), ours.end(), "RUNTEST 200000 TCK;");
  ASSERT_NE(erase_at, ours.end());
  EXPECT_EQ(*(erase_at + 1), "SDR 18 TDI (03fffd) TDO (000001) MASK (000003) ;");
  const auto program = pass_scans(ours, "ea");
  int status_checks = 0;
  for (const auto& scan : program)
    if (!scan.second.empty()) {
      EXPECT_EQ(scan.second, "00000000000001");
      ++status_checks;
    }
  EXPECT_EQ(status_checks, 108);  // rows 1-107 on their first word, row 107 on a closing scan
  EXPECT_EQ(program.back().first, "00000000000000");
}

}  // namespace
