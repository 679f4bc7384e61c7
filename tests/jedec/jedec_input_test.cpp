// Fuse maps the translator refuses: its message and the SVF file it leaves.
#include <gtest/gtest.h>

#include <string>

#include "fuse_map_writer.h"
#include "jedec/svf_writer.h"
#include "run_program.h"

namespace {

using namespace kodrik;

// Writes `text` as design.jed over an earlier design.svf, translates it and
// expects the format error. A failed header search leaves the SVF file empty;
// a failing fuse line leaves the lines written before it.
void expect_format_error(const std::string& text, bool svf_empty) {
  scratch_directory dir;
  std::string jedec = dir.file("design.jed"), svf = dir.file("design.svf");
  ASSERT_EQ(write_file(jedec, text), 0);
  ASSERT_EQ(write_file(svf, "earlier program\n"), 0);
  stage_result result = jed_to_svf(jedec.c_str(), svf.c_str());
  EXPECT_TRUE(result.failed);
  EXPECT_STREQ(result.message, "input format err.\n");
  std::string left = read_file(svf);
  if (svf_empty) {
    EXPECT_EQ(left, "");
  } else {
    EXPECT_EQ(left.compare(0, 8, "TIR 0 ;\n"), 0);
  }
}

std::string replace_once(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(JedecInput, HeaderSearchFailures) {
  const std::string map = fuse_map_text(zero_fuse_bits());
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty file", ""},
      {"another device", replace_once(map, "N DEVICE XC9572XL", "N DEVICE XC9536XL")},
      {"device line with a leading blank",
       replace_once(map, "N DEVICE XC9572XL", " N DEVICE XC9572XL")},
      {"device line in lower case", replace_once(map, "N DEVICE XC9572XL", "N DEVICE xc9572xl")},
      {"map line without asterisk", replace_once(map, "N PPMAP 38 8*", "N PPMAP 38 8")},
      {"map line only before the device line",
       "N PPMAP 38 8*\n" + replace_once(map, "N PPMAP 38 8*", "N PPMAP 38 27*")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_format_error(c.text, true);
  }
}

TEST(JedecInput, RealFilesForOtherPackagesAndDevices) {
  for (const char* name : {"master_updateable_megarom.jed", "spi_sd_card-xc9536xl-10-VQ44.jed"}) {
    SCOPED_TRACE(name);
    std::string text = read_file(std::string(KODRIK_FIXTURES_DIR) + "/" + name);
    ASSERT_FALSE(text.empty());
    expect_format_error(text, true);
  }
}

// A plain reader would repeat the last line read for every missing one.
TEST(JedecInput, FuseDataEndingBeforeItsLastLine) {
  for (int lines : {0, 1, 15, 1619}) {
    SCOPED_TRACE(lines);
    fuse_map_options options;
    options.fuse_lines = lines;
    // Without the checksum trailer the file ends right after the last fuse line.
    std::string text = fuse_map_text(one_fuse_bits(), options);
    expect_format_error(text.substr(0, text.find("\nC") + 1), false);
  }
}

TEST(JedecInput, BadCharactersInFuseLines) {
  const std::string map = fuse_map_text(zero_fuse_bits());
  const struct {
    const char* name;
    std::string from, to;
  } cases[] = {
      {"letter in a wide group", "L0000000 00000000", "L0000000 0000000x"},
      {"blank in the last wide position", "L0000032 00000000 00000000 00000000 00000000*",
       "L0000032 00000000 00000000 00000000 0000000 *"},
      {"short narrow line", "L0000288 000000 000000 000000 000000*", "L0000288 000000 000000*"},
      {"narrow line where a wide one belongs", "L0000256 00000000 00000000 00000000 00000000*",
       "L0000256 000000 000000 000000 000000*"},
      {"empty line in the fuse data", "L0046632 000000 000000 000000 000000*", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_format_error(replace_once(map, c.from, c.to), false);
  }
}

TEST(JedecInput, MissingFileIsReportedBeforeTheSvfFileIsTouched) {
  scratch_directory dir;
  std::string jedec = dir.file("absent.jed"), svf = dir.file("absent.svf");
  stage_result result = jed_to_svf(jedec.c_str(), svf.c_str());
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(std::string(result.message), "Can't open " + jedec + " file.\n");
  EXPECT_FALSE(file_exists(svf));
}

// A path longer than the message buffer is cut, not written past its end.
TEST(JedecInput, MessageForAnOverlongPathIsCut) {
  const std::string jedec = "/no-such-dir/" + std::string(400, 'n') + ".jed";
  stage_result result = jed_to_svf(jedec.c_str(), "unused.svf");
  EXPECT_TRUE(result.failed);
  const std::string message(result.message);
  EXPECT_EQ(message.size(), std::size_t(stage_message_size - 1));
  EXPECT_EQ(message, ("Can't open " + jedec).substr(0, message.size()));
}

// Each file the translator cannot open or write is named in its message; a
// device such as /dev/full is not written at all, and a disk that fills up
// fails the writes.
TEST(JedecInput, SvfFileThatCannotBeOpenedOrWritten) {
  scratch_directory dir;
  std::string jedec = dir.file("design.jed");
  ASSERT_EQ(write_fuse_map(jedec, zero_fuse_bits()), 0);
  const struct {
    std::string svf;
    std::string message;
  } cases[] = {
      {dir.path(), "Can't open " + dir.path() + " file.\n"},
      {"/dev/full", "/dev/full is not a regular file: not written.\n"},
      {dir.file("full.svf"), "Can't write " + dir.file("full.svf") + " file.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.svf);
    file_size_limit full_disk(4096);
    stage_result result = jed_to_svf(jedec.c_str(), c.svf.c_str());
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(std::string(result.message), c.message);
  }
}

}  // namespace
