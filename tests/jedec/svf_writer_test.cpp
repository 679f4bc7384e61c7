// The SVF program written for whole fuse maps: its fixed lines, the first and
// last lines of both passes, and every fuse line of a random map against the
// numeric meaning of the register image.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fuse_map_writer.h"
#include "jedec/svf_writer.h"
#include "run_program.h"

namespace {

using namespace kodrik;

// The preamble is 29 lines long, so index 29 is the first SDR of the programming pass.
constexpr int program_pass_start = 29;            // index of the pass's first line
// The programming pass has 108 rows of 15 fuse lines, giving 1620 scans plus one RUNTEST per row,
// which is 1728 lines. The 5 lines of the verify preamble follow it.
constexpr int verify_pass_start = 29 + 1728 + 5;  // after the verify preamble
// The verify pass has 1621 scans with a RUNTEST after every scan but the last, which is 3241
// lines. With the 17 postamble lines the file has 29 + 1728 + 5 + 3241 + 17 = 5020 lines.
constexpr int postamble_start = verify_pass_start + 3241;

// getline strips each newline, and a final newline adds no empty entry. The line counts above
// therefore count text lines only.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each test gets its own scratch directory. Writing and translation failures are recorded as
// non-fatal expectations, so an empty result is returned and then caught by the size assertions.
class SvfWriter : public ::testing::Test {
 protected:
  std::vector<std::string> translate(const fuse_bits& fuses, const fuse_map_options& options = {}) {
    return split_lines(translate_text(fuses, options));
  }
  std::string translate_text(const fuse_bits& fuses, const fuse_map_options& options = {}) {
    return translate_jedec(fuse_map_text(fuses, options));
  }
  std::string translate_jedec(const std::string& jedec_text) {
    std::string jedec = dir.file("design.jed");
    std::string svf = dir.file("design.svf");
    EXPECT_EQ(write_file(jedec, jedec_text), 0);
    EXPECT_FALSE(jed_to_svf(jedec.c_str(), svf.c_str()).failed);
    return read_file(svf);
  }
  scratch_directory dir;
};

// The register image from its numeric meaning, A * 2^34 + F * 4 + c * 2 + 1,
// computed from fuse numbers rather than from character positions.
std::string numeric_image(const fuse_bits& fuses, int line, int control) {
  int row = line / 15, column = line % 15;
  int group_size = column < 9 ? 8 : 6;
  std::uint64_t address = std::uint64_t(row) * 32 + 8 * (column / 5) + column % 5;
  std::uint64_t word = 0;
  for (int group = 0; group < 4; ++group)
    for (int bit = 0; bit < group_size; ++bit)
      if (fuses[std::size_t(fuse_number(row, column, group, bit))])
        word |= std::uint64_t(1) << (8 * group + bit);
  std::uint64_t image = (address << 34) + word * 4 + std::uint64_t(control) * 2 + 1;
  char text[32];
  std::snprintf(text, sizeof text, "%014" PRIx64, image);
  return text;
}

TEST_F(SvfWriter, AllZeroMapFirstAndLastLinesOfBothPasses) {
  std::vector<std::string> lines = translate(zero_fuse_bits());
  ASSERT_EQ(lines.size(), 5020u);
  EXPECT_EQ(lines[program_pass_start - 1], "SIR 8 TDI (ea) SMASK (00) TDO (ff) MASK (00) ;");
  EXPECT_EQ(lines[program_pass_start], "SDR 50 TDI (00000000000001) SMASK (03ffffffffffff) ;");
  EXPECT_EQ(lines[program_pass_start + 1], "SDR 50 TDI (00000400000001) ;");
  EXPECT_EQ(lines[program_pass_start + 14], "SDR 50 TDI (00005000000003) ;");
  EXPECT_EQ(lines[program_pass_start + 15], "RUNTEST 20000 TCK;");
  EXPECT_EQ(lines[program_pass_start + 16], "SDR 50 TDI (00008000000001) ;");
  EXPECT_EQ(lines[verify_pass_start - 1], "SIR 8 TDI (ee) ;");
  EXPECT_EQ(lines[verify_pass_start - 2], "// Loading device with a 'fvfy' instruction. ");
  EXPECT_EQ(lines[verify_pass_start - 6], "RUNTEST 20000 TCK;");

  // In the verify pass, each scan shifts in the next address with control 1 and compares TDO with
  // the previous line's image with control 0. The first scan compares nothing, and MASK appears
  // only on the second.
  const char* verify_begin[] = {
      "SDR 50 TDI (00000000000003) SMASK (03ffffffffffff) ;",
      "RUNTEST 1 TCK;",
      "SDR 50 TDI (00000400000003) TDO (00000000000001) MASK (03ffffffffffff) ;",
      "RUNTEST 1 TCK;",
      "SDR 50 TDI (00000800000003) TDO (00000400000001) ;",
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(lines[std::size_t(verify_pass_start + i)], verify_begin[i]);

  // The final scan repeats address 3444 (row 107, column 14: 107*32 + 16 + 4), so that the last
  // line's TDO can be read. The TDO 0035cc... before it is column 13, at address 3443.
  const char* verify_end[] = {
      "SDR 50 TDI (0035d000000003) TDO (0035cc00000001) ;",
      "RUNTEST 1 TCK;",
      "SDR 50 TDI (0035d000000003) TDO (0035d000000001) ;",
      "//Loading device with 'bypass' instruction.",
  };
  // The first three entries are the last verify lines before postamble_start; the fourth is the
  // first postamble line.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[std::size_t(postamble_start - 3 + i)], verify_end[i]);
  EXPECT_EQ(lines.back(), "SDR 1 TDI (00) SMASK (01) ;");
}

// Verify scan 15 shifts in row 1, column 0 (address 32, word ffffffff, control 1, giving
// 83ffffffff). It expects row 0's last line back with control 0, giving ...fd rather than ...ff.
TEST_F(SvfWriter, AllOneMapCarriesEachRowsLastLineIntoTheNextExpectation) {
  std::vector<std::string> lines = translate(one_fuse_bits());
  ASSERT_EQ(lines.size(), 5020u);
  EXPECT_EQ(lines[program_pass_start], "SDR 50 TDI (000003fffffffd) SMASK (03ffffffffffff) ;");
  EXPECT_EQ(lines[program_pass_start + 14], "SDR 50 TDI (000050fcfcfcff) ;");
  // Row 1, wide column 0: the 16th scan of the verify pass.
  EXPECT_EQ(lines[std::size_t(verify_pass_start + 2 * 15)],
            "SDR 50 TDI (000083ffffffff) TDO (000050fcfcfcfd) ;");
}

// The fixed lines written out here rather than taken from the writer's own
// tables, so that a changed character in a table shows: two comment lines end
// with a blank, and HDR/TDR change order between groups.
const char* const expected_preamble[] = {
    "TIR 0 ;",
    "HIR 0 ;",
    "TDR 0 ;",
    "HDR 0 ;",
    "// Validating chain...",
    "TIR 0 ;",
    "HIR 0 ;",
    "TDR 0 ;",
    "HDR 0 ;",
    "SIR 8 TDI (ff) SMASK (ff) TDO (01) MASK (e3) ;",
    "TIR 0 ;",
    "HIR 0 ;",
    "HDR 0 ;",
    "TDR 0 ;",
    "//Loading device with 'idcode' instruction.",
    "SIR 8 TDI (fe) ;",
    "SDR 32 TDI (00000000) SMASK (00000000) TDO (f9604093) MASK (0fffffff) ;",
    "//Check for Read/Write Protect.",
    "SIR 8 TDI (ff) TDO (01) ;",
    "//Loading device with 'ispen' instruction.",
    "SIR 8 TDI (e8) ;",
    "SDR 6 TDI (01) SMASK (00) ;",
    "// Loading device with a 'berase' instruction. ",
    "SIR 8 TDI (ed) ;",
    "SDR 18 TDI (03ffff) SMASK (03ffff) ;",
    "RUNTEST 300000 TCK;",
    "SDR 18 TDI (03ffff) TDO (03fffd) MASK (000003) ;",
    "// Loading device with a 'fpgm' instruction. ",
    "SIR 8 TDI (ea) SMASK (00) TDO (ff) MASK (00) ;",
};

const char* const expected_verify_preamble[] = {
    "//Loading device with 'ispen' instruction.",
    "SIR 8 TDI (e8) SMASK (ff) ;",
    "SDR 6 TDI (01) SMASK (00) ;",
    "// Loading device with a 'fvfy' instruction. ",
    "SIR 8 TDI (ee) ;",
};

const char* const expected_postamble[] = {
    "//Loading device with 'bypass' instruction.",
    "SIR 8 TDI (ff) ;",
    "//Loading device with 'conld' instruction.",
    "SIR 8 TDI (f0) ;",
    "RUNTEST 100 TCK;",
    "//Loading device with 'bypass' instruction.",
    "SIR 8 TDI (ff) ;",
    "TIR 0 ;",
    "HIR 0 ;",
    "HDR 0 ;",
    "TDR 0 ;",
    "TIR 0 ;",
    "HIR 0 ;",
    "TDR 0 ;",
    "HDR 0 ;",
    "SIR 8 TDI (ff) ;",
    "SDR 1 TDI (00) SMASK (01) ;",
};

// Compares whole text, newlines included, so that a lost or doubled
// newline or a trailing blank shows as well as a changed character.
template <std::size_t count>
void expect_lines_at(const std::string& text, std::size_t first_line,
                     const char* const (&expected)[count]) {
  // Counts first_line newlines to reach the starting byte, then compares a slice exactly as long
  // as the expected block.
  std::size_t at = 0;
  for (std::size_t line = 0; line < first_line; ++line) at = text.find('\n', at) + 1;
  std::string block;
  for (const char* line : expected) block += std::string(line) + "\n";
  EXPECT_EQ(text.substr(at, block.size()), block) << "from line " << first_line + 1;
}

// The verify preamble starts 5 lines before verify_pass_start.
TEST_F(SvfWriter, FixedLinesAreExactToTheByte) {
  const std::string text = translate_text(zero_fuse_bits());
  expect_lines_at(text, 0, expected_preamble);
  expect_lines_at(text, verify_pass_start - 5, expected_verify_preamble);
  expect_lines_at(text, postamble_start, expected_postamble);
}

TEST_F(SvfWriter, RandomMapMatchesTheNumericImageLineForLine) {
  // A fixed seed makes every failing fuse line reproducible.
  fuse_bits fuses = random_fuse_bits(20261212);
  std::vector<std::string> lines = translate(fuses);
  ASSERT_EQ(lines.size(), 5020u);

  std::size_t at = program_pass_start;
  for (int line = 0; line < fuse_map_lines; ++line) {
    bool last_of_row = line % 15 == 14;
    std::string image = numeric_image(fuses, line, last_of_row ? 1 : 0);
    // The mask is sticky in SVF, so it is written only once per pass.
    std::string mask = line == 0 ? " SMASK (03ffffffffffff)" : "";
    ASSERT_EQ(lines[at++], "SDR 50 TDI (" + image + ")" + mask + " ;") << "fuse line " << line;
    if (last_of_row) {
      ASSERT_EQ(lines[at++], "RUNTEST 20000 TCK;");
    }
  }

  // This loop runs once past the last fuse line. current clamps to the last line, so the extra
  // scan repeats its address while TDO checks that line.
  at = verify_pass_start;
  for (int line = 0; line <= fuse_map_lines; ++line) {
    int current = line < fuse_map_lines ? line : fuse_map_lines - 1;
    std::string shifted = "SDR 50 TDI (" + numeric_image(fuses, current, 1) + ")";
    std::string expected = line == 0 ? shifted + " SMASK (03ffffffffffff) ;"
                                     : shifted + " TDO (" + numeric_image(fuses, line - 1, 0) +
                                           ")" + (line == 1 ? " MASK (03ffffffffffff)" : "") + " ;";
    ASSERT_EQ(lines[at++], expected) << "verify line " << line;
    if (line < fuse_map_lines) {
      ASSERT_EQ(lines[at++], "RUNTEST 1 TCK;");
    }
  }
  // The walk must land exactly on the postamble, which confirms the length of the verify pass.
  EXPECT_EQ(at, std::size_t(postamble_start));
}

// Line ends and what follows the fuse data do not change the program.
TEST_F(SvfWriter, FileVariantsGiveTheSameProgram) {
  fuse_bits fuses = random_fuse_bits(7);
  std::string unix_svf = translate_text(fuses);
  fuse_map_options crlf;
  crlf.crlf = true;
  std::string map = fuse_map_text(fuses);
  // Cutting at "\nC" keeps the newline that ends the last fuse line.
  std::string fuse_data_only = map.substr(0, map.find("\nC") + 1);
  const struct {
    const char* name;
    std::string jedec;
  } cases[] = {
      {"Windows line ends", fuse_map_text(fuses, crlf)},
      {"nothing after the fuse data", fuse_data_only},
      {"text after the fuse data", fuse_data_only + "N a note*\nnot a fuse line\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(translate_jedec(c.jedec), unix_svf);
  }
}

TEST_F(SvfWriter, RealFitterFileGivesTheProgramOfItsFuses) {
  std::string fixture = std::string(KODRIK_FIXTURES_DIR) + "/spi_sd_card-xc9572xl-10-VQ44.jed";
  ASSERT_TRUE(file_exists(fixture)) << fixture;
  std::string svf = dir.file("real.svf");
  ASSERT_FALSE(jed_to_svf(fixture.c_str(), svf.c_str()).failed);
  std::vector<std::string> lines = split_lines(read_file(svf));
  ASSERT_EQ(lines.size(), 5020u);

  // Read the fuses back from the L-lines and rewrite them in our own layout:
  // the two files must give the same program.
  fuse_bits fuses = zero_fuse_bits();
  // Fuse digits start at column 9, after "L" and seven digits and a blank. Blanks and '*' are
  // skipped by taking only '0' and '1'.
  int fuse = 0;
  for (const std::string& line : split_lines(read_file(fixture))) {
    if (line.empty() || line[0] != 'L') continue;
    for (char c : line.substr(9))
      if (c == '0' || c == '1') fuses[std::size_t(fuse++)] = std::uint8_t(c - '0');
  }
  // Every fuse of the fixture must have been read before the two programs are compared.
  ASSERT_EQ(fuse, fuse_map_fuses);
  EXPECT_EQ(translate(fuses), lines);
}

}  // namespace
