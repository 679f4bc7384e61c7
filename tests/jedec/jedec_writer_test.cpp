// The read-back JEDEC file: a real fitter file's words written back give the
// fitter's fuse lines and fuse checksum, a transmission checksum that holds,
// and a file the translator's reader takes to the same words.
#include "fuse_map_writer.h"
#include "jedec/design_words.h"
#include "jedec/jedec_writer.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace kodrik;

// From the first L line to the end of the C line.
std::string fuse_lines_and_checksum(const std::string& text) {
  const auto first = text.find("\nL0000000 ");
  const auto checksum = text.find("\nC", first);
  return text.substr(first + 1, text.find('\n', checksum + 1) - first);
}

TEST(JedecWriter, FixtureWordsWriteTheFittersLinesAndChecksums) {
  const std::string fixture =
      std::string(KODRIK_FIXTURES_DIR) + "/spi_sd_card-xc9572xl-10-VQ44.jed";
  isp_words words{};
  ASSERT_FALSE(read_design_words(fixture.c_str(), &words).failed);
  const std::string out = testing::TempDir() + "/read_back.jed";
  std::remove(out.c_str());
  ASSERT_FALSE(write_jedec_file(out.c_str(), words).failed);
  const std::string written = read_file(out);

  EXPECT_EQ(fuse_lines_and_checksum(read_file(fixture)), fuse_lines_and_checksum(written));
  EXPECT_EQ(std::string::npos, written.find('\r'));
  EXPECT_NE(std::string::npos, written.find("\nN DEVICE XC9572XL-10-VQ44*\nN PPMAP 24 1*\n"));
  EXPECT_NE(std::string::npos, written.find("\nN PPMAP 38 8*\nL0000000 "));
  EXPECT_NE(std::string::npos, written.find("kodrik"));

  // Transmission checksum: every byte from STX to ETX inclusive.
  const auto stx = written.find('\x02');
  const auto etx = written.find('\x03');
  ASSERT_NE(std::string::npos, stx);
  ASSERT_NE(std::string::npos, etx);
  unsigned sum = 0;
  for (auto i = stx; i <= etx; ++i) sum += static_cast<unsigned char>(written[i]);
  char expected[8];
  std::snprintf(expected, sizeof expected, "%04X\n", sum & 0xffffu);
  EXPECT_EQ(expected, written.substr(etx + 1));

  isp_words again{};
  ASSERT_FALSE(read_design_words(out.c_str(), &again).failed);
  EXPECT_EQ(words, again);
}

// Every fuse set: narrow columns hold six bits per block, and bits 6-7 of a
// narrow word do not reach the file.
TEST(JedecWriter, AllOnesMapRoundTripsThroughTheWords) {
  const std::string design = testing::TempDir() + "/ones.jed";
  ASSERT_EQ(0, write_fuse_map(design, one_fuse_bits()));
  isp_words words{};
  ASSERT_FALSE(read_design_words(design.c_str(), &words).failed);
  EXPECT_EQ(0xffffffffu, words[0]);
  EXPECT_EQ(0x3f3f3f3fu, words[9]);
  const std::string out = testing::TempDir() + "/ones_back.jed";
  std::remove(out.c_str());
  ASSERT_FALSE(write_jedec_file(out.c_str(), words).failed);
  EXPECT_EQ(fuse_lines_and_checksum(read_file(design)), fuse_lines_and_checksum(read_file(out)));
}

TEST(JedecWriter, RefusesALinkAsItsOutput) {
  const std::string target = testing::TempDir() + "/link_target.jed";
  const std::string link = testing::TempDir() + "/link.jed";
  std::remove(link.c_str());
  std::ofstream(target) << "keep";
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  isp_words words{};
  const stage_result result = write_jedec_file(link.c_str(), words);
  EXPECT_TRUE(result.failed);
  EXPECT_EQ("keep", read_file(target));
}

}  // namespace
