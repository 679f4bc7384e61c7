// The kodrik command as a user runs it: banner, argument check, the names of
// the files it writes, and the translation chain end to end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/file_names.h"
#include "fuse_map_writer.h"
#include "kodrik_console.h"
#include "run_program.h"

namespace {

using namespace kodrik;

// Runs on the virtual board, so that the board stages find one.
program_result run_kodrik(const scratch_directory& dir, const std::vector<std::string>& arguments) {
  return run_program(KODRIK_PROGRAM, arguments, dir.path(), {"KODRIK_BOARD=virtual"});
}

// A run that gets through the translation chain prints the banner first and
// the board stages' own lines after it.
void expect_banner_first(const program_result& result) {
  EXPECT_EQ(result.output.substr(0, banner.size()), banner);
  EXPECT_EQ(result.output.find("err"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("ERR"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("Can't"), std::string::npos) << result.output;
}

int count_lines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

TEST(KodrikCommand, ArgumentCountOtherThanOneShowsUsage) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"a.jed", "b.jed"},
        std::vector<std::string>{"--fast", "a.jed", "b.jed"}}) {
    scratch_directory dir;
    ASSERT_EQ(write_fuse_map(dir.file("a.jed"), zero_fuse_bits()), 0);
    program_result result = run_kodrik(dir, arguments);
    EXPECT_EQ(result.output, banner + "Useage: kodrik file.jed\n");
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_FALSE(file_exists(dir.file("a.svf")));
  }
}

// The base name is the argument cut at its first dot, wherever it stands.
TEST(KodrikCommand, OutputNamesComeFromTheArgumentCutAtItsFirstDot) {
  const struct {
    const char* argument;
    const char* base;
    const char* svf;
    const char* xsvf;
  } cases[] = {
      {"design.jed", "design", "design.svf", "design.xsvf"},
      {"design", "design", "design.svf", "design.xsvf"},
      {"design.old.jed", "design", "design.svf", "design.xsvf"},
      {"work.old\\design.jed", "work", "work.svf", "work.xsvf"},
      {".\\design.jed", "", ".svf", ".xsvf"},
      {"", "", ".svf", ".xsvf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    char base[file_name_size], svf[file_name_size], xsvf[file_name_size];
    ASSERT_EQ(derive_file_names(c.argument, base, svf, xsvf), 0);
    EXPECT_STREQ(base, c.base);
    EXPECT_STREQ(svf, c.svf);
    EXPECT_STREQ(xsvf, c.xsvf);
  }
}

// The bundled example through the whole command (one run: on the virtual
// board it also loads the firmware and plays the stream). The outputs land
// where the cut base points, while the JEDEC file is read from the path as
// given.
TEST(KodrikCommand, TranslatesTheBundledExampleNextToTheCutBase) {
  scratch_directory dir;
  std::string example = read_file(std::string(KODRIK_SOURCE_DIR) + "/examples/spi_sd_card.jed");
  ASSERT_FALSE(example.empty());
  ASSERT_EQ(system(("mkdir " + dir.file("work.old")).c_str()), 0);
  ASSERT_EQ(write_file(dir.file("work.old/spi_sd_card.jed"), example), 0);
  program_result result = run_kodrik(dir, {"work.old/spi_sd_card.jed"});
  expect_banner_first(result);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(count_lines(read_file(dir.file("work.svf"))), 5020);
  EXPECT_EQ(read_file(dir.file("work.xsvf")).size(), 42578u);
}

TEST(KodrikCommand, NamesThatDoNotFitAreRefusedBeforeAnythingIsWritten) {
  const std::string base122(122, 'n'), base123(123, 'n');
  const struct {
    std::string argument;
    bool fits;
  } cases[] = {
      {base122 + ".jed", true},  // 126 characters, xsvf name 127
      {base123 + ".j", false},   // argument fits, xsvf name would not
      {base122 + std::string(5, '.'), true},
      {std::string(127, 'n'), false},
      {"x." + std::string(125, 'j'), true},   // 127 characters, the most that fits
      {"x." + std::string(126, 'j'), false},  // 128 characters
      {std::string(5000, 'n'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument.size());
    char base[file_name_size], svf[file_name_size], xsvf[file_name_size];
    EXPECT_EQ(derive_file_names(c.argument.c_str(), base, svf, xsvf), c.fits ? 0 : -1);
    if (c.fits) {
      EXPECT_EQ(std::string(xsvf), std::string(base) + ".xsvf");
      continue;
    }
    scratch_directory dir;
    program_result result = run_kodrik(dir, {c.argument});
    EXPECT_EQ(result.output,
              banner + "File name too long: at most 127 characters, 122 before the first dot.\n");
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(system(("test -z \"$(ls -A " + dir.path() + ")\"").c_str()), 0);
  }
}

TEST(KodrikCommand, UnwritableSvfFileIsReported) {
  scratch_directory dir;
  ASSERT_EQ(write_fuse_map(dir.file("design.jed"), zero_fuse_bits()), 0);
  ASSERT_EQ(system(("mkdir " + dir.file("design.svf")).c_str()), 0);
  program_result result = run_kodrik(dir, {"design.jed"});
  EXPECT_EQ(result.output, banner + "Can't open design.svf file.\n");
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_FALSE(file_exists(dir.file("design.xsvf")));
}

TEST(KodrikCommand, ArgumentThatNamesAnOutputIsRefusedAndKept) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"design.xsvf"},
        std::vector<std::string>{"--fast", "design.xsvf"}}) {
    const std::string argument = arguments.back();
    SCOPED_TRACE(arguments.size());
    scratch_directory dir;
    const std::string map = fuse_map_text(zero_fuse_bits());
    ASSERT_EQ(write_file(dir.file(argument), map), 0);
    program_result result = run_kodrik(dir, arguments);
    EXPECT_EQ(result.output, banner + argument + " would be overwritten by its own output.\n");
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(read_file(dir.file(argument)), map);
  }
}

// An argument ending in .svf (any case) is SVF to play, read and never
// written; --fast before or after it changes nothing. Only <base>.xsvf is made.
TEST(KodrikCommand, SvfArgumentIsCompiledToTheByteCodeFileAndKept) {
  const std::string svf = "SIR 8 TDI (ff) ;\nSDR 1 TDI (0) ;\n";
  const std::string stream = {0x07, 0x00, 0x04, 0x00, 0x00, 0x02, 0x08, char(0xff),
                              0x08, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00};
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"d.b.svf"}, std::vector<std::string>{"d.b.SvF"},
        std::vector<std::string>{"--fast", "d.b.svf"},
        std::vector<std::string>{"d.b.svf", "--fast"}}) {
    const std::string argument = arguments[0] == "--fast" ? arguments[1] : arguments[0];
    SCOPED_TRACE(argument + " of " + std::to_string(arguments.size()));
    scratch_directory dir;
    ASSERT_EQ(write_file(dir.file(argument), svf), 0);
    run_kodrik(dir, arguments);
    EXPECT_EQ(read_file(dir.file(argument)), svf);
    EXPECT_EQ(read_file(dir.file("d.xsvf")), stream);
    EXPECT_FALSE(file_exists(dir.file("d.svf")));
  }
}

// --fast writes <base>.svf with the standard-timing program.
TEST(KodrikCommand, FastWritesTheStandardTimingProgram) {
  scratch_directory dir;
  ASSERT_EQ(write_fuse_map(dir.file("design.jed"), zero_fuse_bits()), 0);
  run_kodrik(dir, {"--fast", "design.jed"});
  const std::string svf = read_file(dir.file("design.svf"));
  EXPECT_EQ(svf.rfind("// kodrik --fast", 0), 0u);
  EXPECT_EQ(count_lines(svf), 16 + 1 + 1620 + 108 + 1 + 1 + 1621 + 1620 + 3);
  EXPECT_TRUE(file_exists(dir.file("design.xsvf")));
}

// A full disk must not pass for a written file: past the size limit every
// write fails.
TEST(KodrikCommand, FailedWriteIsReported) {
  scratch_directory dir;
  ASSERT_EQ(write_fuse_map(dir.file("design.jed"), zero_fuse_bits()), 0);
  program_result result;
  {
    file_size_limit full_disk(4096);
    result = run_kodrik(dir, {"design.jed"});
  }
  EXPECT_EQ(result.output, banner + "Can't write design.svf file.\n");
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_FALSE(file_exists(dir.file("design.xsvf")));
}

}  // namespace
