// The Intel HEX reader: good images land with their loaded flags, and every
// malformed input is refused with the line it failed on.
#include <gtest/gtest.h>

#include <array>

#include "ihex.h"

namespace {

// Image owns a 256-byte memory and a parallel array of loaded flags. target() hands the loader
// pointers into both with their shared size 0x100, so any record that reaches address 0x100 or
// higher must be refused.
struct Image {
  std::array<uint8_t, 0x100> memory{};
  std::array<uint8_t, 0x100> loaded{};
  mcs51::LoadTarget target() { return {memory.data(), loaded.data(), 0x100}; }
};

TEST(Ihex, LoadsDataRecordsAndMarksOnlyThoseBytes) {
  Image image;
  std::string error;
  // Byte count 03 and address 0010 put 74, 12 and 24 at 0x10 to 0x12. The CRLF ending on the first
  // record is accepted as well as a bare LF.
  ASSERT_EQ(mcs51::load_ihex_text(":0300100074122443\r\n:0100FE00A55C\n:00000001FF\n",
                                  image.target(), error),
            0)
      << error;
  EXPECT_EQ(image.memory[0x10], 0x74);
  EXPECT_EQ(image.memory[0x12], 0x24);
  EXPECT_EQ(image.memory[0xFE], 0xA5);
  // Summing the four flags checks them in one expectation. 0x0F and 0x13 bracket the first record
  // to show that its neighbours stay unflagged.
  EXPECT_EQ(image.loaded[0x10] + image.loaded[0x11] + image.loaded[0x12] + image.loaded[0xFE], 4);
  EXPECT_EQ(image.loaded[0x13], 0);
  EXPECT_EQ(image.loaded[0x0F], 0);
}

TEST(Ihex, RefusesMalformedInput) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"0300100074122492\n:00000001FF\n", "line 1: malformed record"},
      {":03001000741224\n:00000001FF\n", "line 1: malformed record"},    // too short
      {":0300100074122G92\n:00000001FF\n", "line 1: malformed record"},  // not hex
      {":0300100074122444\n:00000001FF\n", "line 1: checksum mismatch"},
      {":0200FF00A5A5B5\n:00000001FF\n", "line 1: data beyond the end of memory"},
      {":020000040001F9\n:0100000000FF\n:00000001FF\n", "line 2: data beyond the end of memory"},
      // An extended address near 4 GB whose 32-bit sum wraps back to 0.
      {":02000004FFFFFC\n:01FFFF0012EF\n:00000001FF\n", "line 2: data beyond the end of memory"},
      {":0100000600F9\n", "line 1: unknown record type"},
      {":0300100074122443\n", "no end-of-file record"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    Image image;
    std::string error;
    // Every case returns -1, and the message names the failing line, counted from 1. The missing
    // end record has no line to name.
    EXPECT_EQ(mcs51::load_ihex_text(k.text, image.target(), error), -1);
    EXPECT_EQ(error, k.error);
  }
}

TEST(Ihex, ReportsAFileThatCannotBeOpened) {
  Image image;
  std::string error;
  EXPECT_EQ(mcs51::load_ihex_file("/nonexistent/x.ihx", image.target(), error), -1);
  EXPECT_EQ(error, "cannot open /nonexistent/x.ihx");
}

}  // namespace
