// The kodrik command on the platform's real driver with no board attached:
// the banner, the one message, exit status -1, and nothing written.
#include <gtest/gtest.h>

#include "kodrik_console.h"
#include "run_program.h"

#include <cstdlib>
#include <string>

#ifdef KODRIK_TEST_HAVE_LIBUSB
#include "platform/libusb_bus.h"
#endif

namespace {

using namespace kodrik;

// A board on this machine would be programmed by the run: leave it alone.
bool board_attached() {
#ifdef KODRIK_TEST_HAVE_LIBUSB
  libusb_bus bus(libusb_system_calls());
  usb_device_info device{};
  return bus.list_devices(&device, 1) > 0;
#else
  return false;
#endif
}

TEST(NoBoard, CommandSaysItCannotOpenTheBoardAndWritesNothing) {
  if (board_attached()) GTEST_SKIP() << "a board is attached";
  const std::string design =
      read_file(std::string(KODRIK_FIXTURES_DIR) + "/spi_sd_card-xc9572xl-10-VQ44.jed");
  ASSERT_FALSE(design.empty());
  scratch_directory dir;
  ASSERT_EQ(write_file(dir.file("design.jed"), design), 0);

  unsetenv("KODRIK_BOARD");
  const program_result result = run_program(KODRIK_PROGRAM, {"design.jed"}, dir.path());

  EXPECT_EQ(result.output, banner + cannot_open_board);
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_FALSE(file_exists(dir.file("design.svf")));
  EXPECT_FALSE(file_exists(dir.file("design.xsvf")));
  EXPECT_EQ(read_file(dir.file("design.jed")), design);
}

}  // namespace
