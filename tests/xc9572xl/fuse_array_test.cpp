// Fuse numbering, ISP addresses and the JEDEC files of the fuse array.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "chip.h"
#include "jedec_file.h"

namespace xc9572xl {
namespace {

// A row holds nine 32-bit words (fuses 0–287) and six narrow words of 24 fuses (288–431), 432 in
// all, so 432 opens row 1 and 46655 = 107×432+431 is the last fuse. Narrow words skip bit
// positions: fuse 294 is six past 288 yet sits at bit 8. Rows step 0x20 in address: row 107,
// column 14 gives 0xd60+0x14 = 0xd74.
TEST(FuseArrayTest, FuseNumbersMapToWordsAndAddresses) {
  struct Case {
    int fuse, row, col, word_bit;
    uint16_t address;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0x000},         {31, 0, 0, 31, 0x000},   {287, 0, 8, 31, 0x00b},
      {288, 0, 9, 0, 0x00c},       {294, 0, 9, 8, 0x00c},   {431, 0, 14, 29, 0x014},
      {432, 1, 0, 0, 0x020},       {4758, 11, 0, 6, 0x160}, {4854, 11, 3, 6, 0x163},
      {46655, 107, 14, 29, 0xd74},
  };
  for (const Case& c : cases) {
    FusePosition p{};
    ASSERT_TRUE(locate_fuse(c.fuse, &p)) << c.fuse;
    EXPECT_EQ(p.row, c.row) << c.fuse;
    EXPECT_EQ(p.col, c.col) << c.fuse;
    EXPECT_EQ(p.word_bit, c.word_bit) << c.fuse;
    EXPECT_EQ(word_address(p.row, p.col), c.address) << c.fuse;
    EXPECT_EQ(fuse_number(c.row, c.col, c.word_bit), c.fuse);
  }
  // Numbers just outside 0..fuse_count-1 are refused, and a missing narrow bit maps to -1.
  FusePosition p{};
  EXPECT_FALSE(locate_fuse(-1, &p));
  EXPECT_FALSE(locate_fuse(fuse_count, &p));
  EXPECT_EQ(fuse_number(0, 9, 6), -1) << "narrow bit 6 does not exist";
}

TEST(FuseArrayTest, EveryFuseHasItsOwnCell) {
  FuseArray fuses;
  // A stride of 7 interleaves set and clear fuses in every word, so two fuse numbers sharing one
  // cell would break the read-back pattern.
  for (int fuse = 0; fuse < fuse_count; fuse += 7) fuses.set_fuse(fuse, true);
  for (int fuse = 0; fuse < fuse_count; fuse++) ASSERT_EQ(fuses.fuse(fuse), fuse % 7 == 0) << fuse;
}

TEST(FuseArrayTest, OnlyTheSixteenHundredTwentyAddressesDecode) {
  int valid = 0;
  // Each decoding address must encode back to itself, and their count must equal fuse_words (108
  // rows × 15 words = 1620), so nothing outside the map decodes.
  for (int address = 0; address < 0x10000; address++) {
    WordPosition p{};
    if (decode_word_address(static_cast<uint16_t>(address), &p)) {
      EXPECT_EQ(word_address(p.row, p.col), address);
      valid++;
    }
  }
  EXPECT_EQ(valid, fuse_words);
}

TEST(FuseArrayTest, StuckCellKeepsItsValueThroughEraseAndProgram) {
  FuseArray fuses;
  // Fuses 100 and 101 are bits 4 and 5 of row 0, column 3, the word programmed with ones below.
  fuses.set_stuck_fuse(100, true);
  fuses.set_stuck_fuse(101, false);
  fuses.erase_all();
  EXPECT_TRUE(fuses.fuse(100));
  fuses.program_word(0, 3, 0xffffffff);
  EXPECT_FALSE(fuses.fuse(101));
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lines starting with L or C, the part of a fuse map that carries the fuses.
std::string fuse_lines(const std::string& text) {
  std::istringstream in(text);
  std::string line, result;
  while (std::getline(in, line)) {
    // Dropping a trailing CR lets CRLF and LF text compare equal.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && (line[0] == 'L' || line[0] == 'C')) result += line + "\n";
  }
  return result;
}

const std::string fixture = std::string(KODRIK_FIXTURES_DIR) + "/spi_sd_card-xc9572xl-10-VQ44.jed";

TEST(JedecFileTest, RealFitterFileLoadsAndIsWrittenBackInItsLayout) {
  Chip chip;
  ASSERT_EQ(chip.load_jedec(fixture.c_str()), 0);
  EXPECT_EQ(chip.usercode(), 0x7370695fu) << "\"spi_\"";
  std::string original = read_text(fixture);
  std::string ours = format_jedec_text(chip.fuses());
  // Only the L and C lines must match the fitter's file exactly; the finds below pin parts of the
  // header and the first L line's seven-digit number.
  EXPECT_EQ(fuse_lines(ours), fuse_lines(original));
  for (const char* line :
       {"\x02QF46656*\n", "\nN DEVICE XC9572XL-10-VQ44*\n", "\nN PPMAP 38 8*\nL0000000 "})
    EXPECT_NE(ours.find(line), std::string::npos) << line;
}

TEST(JedecFileTest, WrittenFileCarriesCorrectTransmissionChecksum) {
  FuseArray fuses;
  fuses.set_fuse(12345, true);
  std::string text = format_jedec_text(fuses);
  // The transmission checksum is the 16-bit sum of all bytes from STX through ETX inclusive,
  // written as four uppercase hex digits and a newline, with nothing else after.
  size_t stx = text.find('\x02'), etx = text.find('\x03');
  ASSERT_NE(etx, std::string::npos);
  unsigned sum = 0;
  for (size_t i = stx; i <= etx; i++) sum += static_cast<unsigned char>(text[i]);
  char expected[8];
  snprintf(expected, sizeof expected, "%04X\n", sum & 0xffff);
  EXPECT_EQ(text.substr(etx + 1), expected);
}

TEST(JedecFileTest, SaveAndLoadRoundTripARandomMap) {
  Chip chip;
  std::mt19937 random(11);
  for (int row = 0; row < fuse_rows; row++) {
    for (int col = 0; col < fuse_columns; col++)
      chip.fuses().set_word(row, col, static_cast<uint32_t>(random()));
  }
  // The descriptor is closed at once because save_jedec and load_jedec take the path.
  char path[] = "/tmp/kodrik_chip_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(chip.save_jedec(path), 0);
  Chip copy;
  ASSERT_EQ(copy.load_jedec(path), 0);
  EXPECT_EQ(copy.fuses(), chip.fuses());
  remove(path);
}

TEST(JedecFileTest, AcceptsOtherGroupingsDefaultsAndCrlf) {
  FuseArray fuses;
  std::string error;
  // L fields may spread digits over spaces and lines: L00100 sets 100 and 101 to 1 and 102 to 0,
  // and F0 gives 0 to every fuse not listed.
  ASSERT_EQ(parse_jedec_text("head\r\n\x02QF46656*\r\nF0*\r\nL00100 1 1\r\n0*\r\nL46655 1*\r\n\x03"
                             "0000\r\n",
                             &fuses, &error),
            0)
      << error;
  EXPECT_TRUE(fuses.fuse(100));
  EXPECT_TRUE(fuses.fuse(101));
  EXPECT_FALSE(fuses.fuse(102));
  EXPECT_TRUE(fuses.fuse(46655));
}

TEST(JedecFileTest, RejectsFaultyFilesAndKeepsTheChip) {
  // Each broken text changes one thing in a valid file: the fuse checksum, the first fuse digit (9
  // characters past "L0000000 ") or the QF count; the short ones lack an F default or run two
  // fuses from 46655 past the end.
  std::string good = format_jedec_text(FuseArray());
  std::string bad_checksum = good;
  bad_checksum.replace(bad_checksum.find("\nC0000*"), 7, "\nC0001*");
  std::string bad_fuse = good;
  bad_fuse[bad_fuse.find("L0000000 ") + 9] = '2';
  std::string bad_count = good;
  bad_count.replace(bad_count.find("QF46656"), 7, "QF46655");
  std::string no_default = "\x02QF46656*L0 1*\x03";
  std::string past_end = "\x02QF46656*F0*L46655 11*\x03";
  struct Case {
    const std::string* text;
    const char* error_part;
  };
  const Case cases[] = {{&bad_checksum, "checksum"},
                        {&bad_fuse, "other than 0 or 1"},
                        {&bad_count, "QF46656"},
                        {&no_default, "not listed"},
                        {&past_end, "past fuse"}};
  for (const Case& c : cases) {
    FuseArray fuses;
    // Fuse 5 must survive each failed parse, so failures leave the array untouched.
    fuses.set_fuse(5, true);
    std::string error;
    EXPECT_EQ(parse_jedec_text(*c.text, &fuses, &error), -1) << c.error_part;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    EXPECT_TRUE(fuses.fuse(5));
  }
  Chip chip;
  // Word (0, 0) = 1 must still read 1 after a missing file and another device's file are both
  // refused.
  chip.fuses().set_word(0, 0, 1);
  EXPECT_EQ(chip.load_jedec("/nonexistent/chip.jed"), -1);
  std::string other = std::string(KODRIK_FIXTURES_DIR) + "/spi_sd_card-xc9536xl-10-VQ44.jed";
  EXPECT_EQ(chip.load_jedec(other.c_str()), -1);
  EXPECT_EQ(chip.fuses().word(0, 0), 1u);
}

}  // namespace
}  // namespace xc9572xl
