// kodrik as a careful user or an attacker would run it: outputs that are
// links, devices or the input itself, inputs that are not files, fuse maps
// whose lines are out of place, and chip files the virtual board must keep
// whole. Every case ends with the files or the chip checked: no refused run
// may leave a chip that differs while saying "complete", nor an emptied
// input.
#include "fuse_map_writer.h"
#include "board_run.h"
#include "kodrik_console.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

program_result run_kodrik(const scratch_directory& dir, const std::string& design,
                          std::vector<std::string> environment = {}) {
  environment.insert(environment.begin(), "KODRIK_BOARD=virtual:chip.jed");
  return run_program(KODRIK_PROGRAM, {design}, dir.path(), environment);
}

struct prepared_case {
  const char* name;
  std::function<void(const scratch_directory&)> prepare;
  std::string output;  // after the banner
};

// Each output is refused before the board is touched; the design is kept and
// the chip never takes a program.
TEST(FileSafety, OutputThatIsALinkADeviceOrTheInputIsRefused) {
  const std::vector<prepared_case> cases{
      {"SVF linked to /dev/null",
       [](const scratch_directory& d) { symlink("/dev/null", d.file("design.svf").c_str()); },
       "design.svf is a link: not written.\n"},
      {"SVF linked to the design",
       [](const scratch_directory& d) { symlink("design.jed", d.file("design.svf").c_str()); },
       "design.svf is a link: not written.\n"},
      {"byte-code hard-linked to the design",
       [](const scratch_directory& d) {
         link(d.file("design.jed").c_str(), d.file("design.xsvf").c_str());
       },
       "design.jed would be overwritten by its own output.\n"},
      {"SVF hard-linked to the design",
       [](const scratch_directory& d) {
         link(d.file("design.jed").c_str(), d.file("design.svf").c_str());
       },
       "design.jed would be overwritten by its own output.\n"},
      {"SVF a FIFO", [](const scratch_directory& d) { mkfifo(d.file("design.svf").c_str(), 0600); },
       "design.svf is not a regular file: not written.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_directory dir;
    const std::string design = fuse_map_text(random_fuse_bits(5));
    ASSERT_EQ(write_file(dir.file("design.jed"), design), 0);
    c.prepare(dir);
    const program_result result = run_kodrik(dir, "design.jed");
    EXPECT_EQ(result.output, banner + c.output);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(read_file(dir.file("design.jed")), design);
    EXPECT_FALSE(file_exists(dir.file("chip.jed")));
  }
}

// A device or FIFO as the design ends at once, before a byte is read: the
// run would otherwise wait or read for ever.
TEST(FileSafety, DesignThatIsNotARegularFileIsRefusedAtOnce) {
  const std::vector<prepared_case> cases{
      {"/dev/zero",
       [](const scratch_directory& d) { symlink("/dev/zero", d.file("design.jed").c_str()); },
       "design.jed is not a regular file: not read.\n"},
      {"a FIFO nobody writes",
       [](const scratch_directory& d) { mkfifo(d.file("design.jed").c_str(), 0600); },
       "design.jed is not a regular file: not read.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_directory dir;
    c.prepare(dir);
    const program_result result = run_kodrik(dir, "design.jed");
    EXPECT_EQ(result.output, banner + c.output);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_FALSE(file_exists(dir.file("design.xsvf")));
  }
}

std::string swap_lines(std::string text, const std::string& first, const std::string& second) {
  const auto a = text.find(first);
  const auto b = text.find(second);
  const auto a_end = text.find('\n', a) + 1;
  const auto b_end = text.find('\n', b) + 1;
  const std::string line_a = text.substr(a, a_end - a);
  const std::string line_b = text.substr(b, b_end - b);
  text.replace(b, line_b.size(), line_a);
  text.replace(a, line_a.size(), line_b);
  return text;
}

std::string replace_once(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// Lines taken by position must carry the number of their place; the count
// and the C checksum must agree with the fuses. The chip is never written.
TEST(FileSafety, FuseMapWithLinesOutOfPlaceIsRefused) {
  const std::string map = fuse_map_text(random_fuse_bits(9));
  const auto line_of = [&](const std::string& label) {
    const auto at = map.find(label);
    return map.substr(at, map.find('\n', at) + 1 - at);
  };
  const std::string c_field = map.substr(map.find("\nC") + 1, 7);
  const struct {
    const char* name;
    std::string jedec;
  } cases[] = {
      {"two lines swapped", swap_lines(map, "L0000032 ", "L0000064 ")},
      {"a line repeated in place of the next",
       replace_once(map, line_of("L0000064 "), line_of("L0000032 "))},
      {"a fuse line past the last", replace_once(map, c_field, line_of("L0046632 ") + c_field)},
      {"another fuse count", replace_once(map, "QF46656*", "QF46657*")},
      {"a wrong C checksum",
       replace_once(map, c_field,
                    c_field[1] == '0' ? "C1" + c_field.substr(2) : "C0" + c_field.substr(2))},
  };
  // The --fast write reads the same maps and must refuse them alike.
  const std::vector<std::vector<std::string>> writes = {{"design.jed"}, {"--fast", "design.jed"}};
  for (const auto& c : cases) {
    for (const std::vector<std::string>& arguments : writes) {
      SCOPED_TRACE(std::string(c.name) + " with " + arguments[0]);
      scratch_directory dir;
      ASSERT_EQ(write_file(dir.file("design.jed"), c.jedec), 0);
      const program_result result =
          run_program(KODRIK_PROGRAM, arguments, dir.path(), {"KODRIK_BOARD=virtual:chip.jed"});
      EXPECT_EQ(result.output, banner + "input format err.\n");
      EXPECT_EQ(result.exit_status, 255);
      EXPECT_FALSE(file_exists(dir.file("design.xsvf")));
      EXPECT_NE(compare_chip(dir, "design.jed"), 0);
    }
  }
}

// A chip file the board cannot use stops the run before the board exists,
// and is left exactly as it was.
TEST(FileSafety, ChipFileThatCannotBeUsedIsRefusedAndKept) {
  const std::string design = fuse_map_text(random_fuse_bits(13));
  const std::string whole_chip = fuse_map_text(zero_fuse_bits());
  const std::vector<prepared_case> cases{
      {"not a fuse map",
       [](const scratch_directory& d) { write_file(d.file("chip.jed"), "not a fuse map\n"); },
       cannot_open_board},
      {"cut short",
       [&](const scratch_directory& d) {
         write_file(d.file("chip.jed"), whole_chip.substr(0, whole_chip.size() / 2));
       },
       cannot_open_board},
      {"a link to /dev/zero",
       [](const scratch_directory& d) { symlink("/dev/zero", d.file("chip.jed").c_str()); },
       cannot_open_board},
      {"a directory", [](const scratch_directory& d) { mkdir(d.file("chip.jed").c_str(), 0700); },
       cannot_open_board},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_directory dir;
    ASSERT_EQ(write_file(dir.file("design.jed"), design), 0);
    c.prepare(dir);
    struct stat before;
    lstat(dir.file("chip.jed").c_str(), &before);
    // Only a regular file is read back here: the link to /dev/zero has no end.
    const std::string chip_before = S_ISREG(before.st_mode) ? read_file(dir.file("chip.jed")) : "";
    const program_result result = run_kodrik(dir, "design.jed");
    EXPECT_EQ(result.output, banner + c.output);
    EXPECT_EQ(result.exit_status, 255);
    struct stat after;
    lstat(dir.file("chip.jed").c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(read_file(dir.file("chip.jed")), chip_before);
    }
    EXPECT_EQ(read_file(dir.file("design.jed")), design);
  }
}

TEST(FileSafety, ChipFileThatIsTheDesignIsRefused) {
  scratch_directory dir;
  const std::string design = fuse_map_text(random_fuse_bits(17));
  ASSERT_EQ(write_file(dir.file("design.jed"), design), 0);
  const program_result result =
      run_program(KODRIK_PROGRAM, {"design.jed"}, dir.path(), {"KODRIK_BOARD=virtual:design.jed"});
  EXPECT_EQ(result.output, banner + cannot_open_board);
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(read_file(dir.file("design.jed")), design);
}

// A run that programs the chip writes the chip file by rename: nothing of a
// temporary file is left beside it.
TEST(FileSafety, ChipFileIsReplacedWhole) {
  scratch_directory dir;
  ASSERT_EQ(write_fuse_map(dir.file("design.jed"), zero_fuse_bits()), 0);
  const program_result result = run_kodrik(dir, "design.jed");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(compare_chip(dir, "design.jed"), 0);
  EXPECT_EQ(system(("test $(ls -A " + dir.path() + " | wc -l) -eq 4").c_str()), 0);
}

// Setup words are read whole: a number with anything after it, a sign or a
// count of zero is not a setting. The chip file was read before the setup
// was refused; nothing ran, so it stays exactly as the user wrote it.
TEST(FileSafety, BoardSetupIsParsedStrictly) {
  for (const char* setup : {"unknown", "unplug-after=0", "unplug-after=-1", "unplug-after=5junk",
                            "stuck-fuse=5junk:1", "stuck-fuse=5:1x"}) {
    SCOPED_TRACE(setup);
    scratch_directory dir;
    ASSERT_EQ(write_fuse_map(dir.file("design.jed"), random_fuse_bits(3)), 0);
    // A layout of its own (CRLF line ends) that the board would not write.
    std::string chip = fuse_map_text(random_fuse_bits(4));
    for (std::size_t at = 0; (at = chip.find('\n', at)) != std::string::npos; at += 2)
      chip.insert(at, "\r");
    ASSERT_EQ(write_file(dir.file("chip.jed"), chip), 0);
    const program_result result =
        run_kodrik(dir, "design.jed", {std::string("KODRIK_VBOARD_SETUP=") + setup});
    EXPECT_EQ(result.output, banner + cannot_open_board);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_FALSE(file_exists(dir.file("design.svf")));
    EXPECT_TRUE(read_file(dir.file("chip.jed")) == chip) << "the chip file was rewritten";
  }
}

// A disk that fills up while the chip file is saved: the run reports it in
// place of the verdict and fails, and the old chip file stays whole. An SVF
// input writes only a byte-code file far smaller than the chip file, so the
// limit catches the chip file alone.
TEST(FileSafety, ChipFileThatCannotBeSavedFailsTheRun) {
  scratch_directory dir;
  const std::string chip = fuse_map_text(random_fuse_bits(6));
  ASSERT_EQ(write_file(dir.file("chip.jed"), chip), 0);
  ASSERT_EQ(write_file(dir.file("probe.svf"), "SIR 8 TDI (fe) ;\nSDR 32 TDI (00000000) ;\n"), 0);
  program_result result;
  {
    file_size_limit full_disk(16 * 1024);
    result = run_kodrik(dir, "probe.svf");
  }
  EXPECT_EQ(result.output, banner + "Write start.\n.\nCan't write chip.jed file.\n");
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_TRUE(read_file(dir.file("chip.jed")) == chip) << "the chip file was rewritten";
  // chip.jed, probe.svf and probe.xsvf: no temporary file is left beside them.
  EXPECT_EQ(system(("test $(ls -A " + dir.path() + " | wc -l) -eq 3").c_str()), 0);
}

}  // namespace
