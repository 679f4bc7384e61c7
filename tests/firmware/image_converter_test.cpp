// The build step that turns the linker's Intel HEX output into the image:
// it must refuse a program that does not fit or whose parts overlap.
#include <gtest/gtest.h>

#include <string>

#include "protocol/board_usb.h"
#include "run_program.h"

namespace {

struct Converted {
  int exit_status;
  std::string source;  // the C++ source written, "" if none
};

Converted convert(const std::string& ihx) {
  scratch_directory dir;
  write_file(dir.file("in.ihx"), ihx);
  const program_result run =
      run_program(KODRIK_CMAKE,
                  {"-DIHX=" + dir.file("in.ihx"), "-DCPP=" + dir.file("out.cpp"),
                   "-DIMAGE_SIZE=" + std::to_string(BOARD_IMAGE_BYTES),
                   "-DIMAGE_FILL=" + std::to_string(BOARD_IMAGE_FILL), "-P", KODRIK_IMAGE_SCRIPT},
                  dir.path());
  return {run.exit_status, read_file(dir.file("out.cpp"))};
}

TEST(ImageConverter, FillsEveryUnwrittenByteWithAA) {
  // LJMP 0x0100 at 0, and two bytes at 0x0FFE (the last two of the image).
  const Converted c = convert(":03000000020100FA\n:020FFE001234AB\n:00000001FF\n");
  ASSERT_EQ(c.exit_status, 0);
  EXPECT_NE(c.source.find("0x02,0x01,0x00,0xaa,0xaa"), std::string::npos);
  EXPECT_NE(c.source.find("0xaa,0x12,0x34,\n"), std::string::npos);
}

TEST(ImageConverter, RefusesWhatTheImageCannotHold) {
  const struct {
    const char* what;
    const char* ihx;
  } cases[] = {
      {"bytes past 4096", ":03000000020100FA\n:02100000123498\n:00000001FF\n"},
      {"a record that runs over the end", ":03000000020100FA\n:030FFF00123456FF\n:00000001FF\n"},
      {"two parts on the same byte", ":03000000020100FA\n:0100020055A8\n:00000001FF\n"},
      {"no reset vector", ":02010000123497\n:00000001FF\n"},
      {"no end record", ":03000000020100FA\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Converted result = convert(c.ihx);
    EXPECT_NE(result.exit_status, 0);
    EXPECT_EQ(result.source, "");
  }
}

}  // namespace
