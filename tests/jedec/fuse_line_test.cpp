// Encoding of single fuse lines: the register-image examples, bits_to_hex,
// and refusal of lines that would index outside the hex digit table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "jedec/fuse_line.h"

namespace {

using namespace kodrik;

// Builds a line of four eight-character groups after the nine-character label "L0000032 ", so the
// groups' digits sit at positions 9-16, 18-25, 27-34 and 36-43.
std::string wide_line(const char* g1, const char* g2, const char* g3, const char* g4) {
  return std::string("L0000032 ") + g1 + " " + g2 + " " + g3 + " " + g4 + "*\n";
}

// The same with six-character groups, so the digits sit at positions 9-14, 16-21, 23-28 and 30-35.
std::string narrow_line(const char* g1, const char* g2, const char* g3, const char* g4) {
  return std::string("L0000408 ") + g1 + " " + g2 + " " + g3 + " " + g4 + "*\n";
}

// Prints the address as six hex digits followed by the data string, the form every expected image
// below takes; for example, address 0x6 with data "00000005" gives "00000600000005".
std::string image_text(const fuse_image& image) {
  char text[32];
  std::snprintf(text, sizeof text, "%6.6x%s", image.address, image.data);
  return text;
}

// One expected encoding: the line, its layout, the row and column passed in, the control
// character, and the image text it must produce.
struct image_case {
  const char* name;
  std::string line;
  fuse_layout layout;
  int row;
  int column;
  char control;
  const char* image;
};

TEST(FuseLine, RegisterImagesOfKnownLines) {
  const image_case cases[] = {
      {"wide first and last bits", wide_line("10000000", "00000000", "00000000", "00000001"),
       fuse_layout::wide, 0, 1, '0', "00000600000005"},
      {"narrow first and last bits", narrow_line("100000", "000000", "000000", "000001"),
       fuse_layout::narrow, 0, 5, '1', "00005080000007"},
      {"wide ones control 0", wide_line("11111111", "11111111", "11111111", "11111111"),
       fuse_layout::wide, 0, 0, '0', "000003fffffffd"},
      {"wide ones control 1", wide_line("11111111", "11111111", "11111111", "11111111"),
       fuse_layout::wide, 0, 0, '1', "000003ffffffff"},
      {"narrow ones control 1", narrow_line("111111", "111111", "111111", "111111"),
       fuse_layout::narrow, 0, 5, '1', "000050fcfcfcff"},
      {"wide zeros control 0", wide_line("00000000", "00000000", "00000000", "00000000"),
       fuse_layout::wide, 3, 8, '0', "0001ac00000001"},
      {"narrow zeros control 1", narrow_line("000000", "000000", "000000", "000000"),
       fuse_layout::narrow, 1, 0, '1', "0000b000000003"},
      {"largest address", narrow_line("000000", "000000", "000000", "000000"), fuse_layout::narrow,
       107, 5, '0', "0035d000000001"},
      {"wide column 5 skips offsets 14 to 1c",
       wide_line("00000000", "00000000", "00000000", "00000000"), fuse_layout::wide, 0, 5, '0',
       "00002000000001"},
  };
  for (const image_case& c : cases) {
    SCOPED_TRACE(c.name);
    fuse_image image;
    // encode_fuse_line returns 0 and fills the image on success, and -1 on refusal, as every test
    // here checks.
    ASSERT_EQ(encode_fuse_line(c.line.c_str(), c.layout, c.row, c.column, c.control, &image), 0);
    EXPECT_EQ(image_text(image), c.image);
  }
}

TEST(FuseLine, BitsToHexTakesFirstCharacterAsLeastSignificant) {
  const struct {
    const char* bits;
    const char* hex;
  } cases[] = {
      {"1000", "1"}, {"0001", "8"}, {"0101", "a"},
      {"1111", "f"}, {"", ""},      {"00000000000000000000000000001010", "00000005"},
  };
  for (const auto& c : cases) {
    // The buffer is filled with 'x' first so that EXPECT_STREQ fails unless bits_to_hex writes a
    // terminator; the empty input checks that case on its own.
    char hex[16];
    std::memset(hex, 'x', sizeof hex);
    // Each four characters become one digit, with the first character as bit 0: "0001" sets bit 3
    // and gives 8, and the final "1010" of the 32-bit case gives 5.
    bits_to_hex(c.bits, hex);
    EXPECT_STREQ(hex, c.hex) << c.bits;
  }
}

// Every examined position refuses a character other than '0' or '1'; every
// other position (label, separators, what follows group 4) is not looked at.
void check_examined_positions(const std::string& line, fuse_layout layout, int last_examined) {
  // The unchanged line, encoded at row 2, column 3 with control '0', is the image every ignored
  // position must reproduce.
  fuse_image reference;
  ASSERT_EQ(encode_fuse_line(line.c_str(), layout, 2, 3, '0', &reference), 0);
  for (std::size_t position = 0; position < line.size(); ++position) {
    std::string changed = line;
    changed[position] = '2';
    int group_size = layout == fuse_layout::wide ? 8 : 6;
    int offset = int(position) - 9;
    // A position is examined when it lies past the label, not beyond the last digit, and not on a
    // separator. In a wide line, position 17 has offset 8, and 8 % 9 is 8, so it is a separator.
    bool examined =
        offset >= 0 && int(position) <= last_examined && offset % (group_size + 1) < group_size;
    fuse_image image;
    int result = encode_fuse_line(changed.c_str(), layout, 2, 3, '0', &image);
    if (examined) {
      EXPECT_EQ(result, -1) << "position " << position;
    } else {
      ASSERT_EQ(result, 0) << "position " << position;
      EXPECT_EQ(image_text(image), image_text(reference)) << "position " << position;
    }
  }
}

TEST(FuseLine, RefusesOtherCharactersAtExaminedPositionsOnly) {
  check_examined_positions(wide_line("10110010", "01110001", "11000101", "00111010"),
                           fuse_layout::wide, 43);
  check_examined_positions(narrow_line("101100", "011100", "110001", "001110"), fuse_layout::narrow,
                           35);
}

TEST(FuseLine, RefusesLinesTooShortToReachTheirLastGroup) {
  const std::string wide = wide_line("11111111", "11111111", "11111111", "11111111");
  const std::string narrow = narrow_line("111111", "111111", "111111", "111111");
  fuse_image image;
  // 43 characters stop one short of the last digit at position 43, while 44 reach it. The narrow
  // pair below does the same at position 35.
  EXPECT_EQ(encode_fuse_line(wide.substr(0, 43).c_str(), fuse_layout::wide, 0, 0, '0', &image), -1);
  EXPECT_EQ(encode_fuse_line(wide.substr(0, 44).c_str(), fuse_layout::wide, 0, 0, '0', &image), 0);
  EXPECT_EQ(encode_fuse_line(narrow.substr(0, 35).c_str(), fuse_layout::narrow, 0, 0, '0', &image),
            -1);
  EXPECT_EQ(encode_fuse_line(narrow.substr(0, 36).c_str(), fuse_layout::narrow, 0, 0, '0', &image),
            0);
  // A narrow line read where a wide one belongs ends before position 43.
  EXPECT_EQ(encode_fuse_line(narrow.c_str(), fuse_layout::wide, 0, 0, '0', &image), -1);
  EXPECT_EQ(encode_fuse_line("", fuse_layout::narrow, 0, 0, '0', &image), -1);
}

// The line buffer is reused from read to read: a short line must not be
// completed by the valid characters a longer earlier line left behind it.
TEST(FuseLine, ShortLineIsNotCompletedByStaleBufferBytes) {
  char buffer[1024];
  std::strcpy(buffer, wide_line("11111111", "11111111", "11111111", "11111111").c_str());
  // Copies "L00\n" and its terminator over the start, leaving the rest of the longer line after
  // the terminator; the encoder must stop at that terminator.
  std::memcpy(buffer, "L00\n", 5);
  fuse_image image;
  EXPECT_EQ(encode_fuse_line(buffer, fuse_layout::wide, 0, 0, '0', &image), -1);
}

TEST(FuseLine, RefusesPositionsOutsideTheMap) {
  const std::string wide = wide_line("00000000", "00000000", "00000000", "00000000");
  const std::string narrow = narrow_line("000000", "000000", "000000", "000000");
  fuse_image image;
  // The accepted cases reach row 107, wide column 8 and narrow column 5. One past each of these is
  // refused, as are row -1 and control '2'.
  EXPECT_EQ(encode_fuse_line(wide.c_str(), fuse_layout::wide, 108, 0, '0', &image), -1);
  EXPECT_EQ(encode_fuse_line(wide.c_str(), fuse_layout::wide, 0, 9, '0', &image), -1);
  EXPECT_EQ(encode_fuse_line(narrow.c_str(), fuse_layout::narrow, 0, 6, '0', &image), -1);
  EXPECT_EQ(encode_fuse_line(wide.c_str(), fuse_layout::wide, -1, 0, '0', &image), -1);
  EXPECT_EQ(encode_fuse_line(wide.c_str(), fuse_layout::wide, 0, 0, '2', &image), -1);
}

}  // namespace
