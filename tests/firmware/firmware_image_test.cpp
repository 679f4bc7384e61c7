// The firmware image as the host carries it and the controller loads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "firmware_image.h"
#include "protocol/board_usb.h"

namespace {

// Opcode of the three-byte long jump: the opcode, then the target's high byte, then its low byte,
// which is how jump_target reads them.
constexpr unsigned char kLjmp = 0x02;
// The byte the image holds wherever the program writes nothing; every check for unused space
// compares against it.
constexpr unsigned char kFill = BOARD_IMAGE_FILL;

// Reads the big-endian 16-bit target of a jump whose opcode sits at `at`; the result means
// something only where that byte is kLjmp.
unsigned jump_target(unsigned at) { return firmware_image[at + 1] << 8 | firmware_image[at + 2]; }

std::vector<unsigned char> image() {
  return std::vector<unsigned char>(std::begin(firmware_image), std::end(firmware_image));
}

TEST(FirmwareImage, ResetAndInterruptVectorsJumpAndEverythingBetweenIsFill) {
  struct Vector {
    unsigned address;
    bool used;
  };
  // Reset, the twelve classic/extra vectors; only reset, resume (0x33) and
  // USB (0x43) are used.
  const Vector vectors[] = {{0x00, true},  {0x03, false}, {0x0B, false}, {0x13, false},
                            {0x1B, false}, {0x23, false}, {0x2B, false}, {0x33, true},
                            {0x3B, false}, {0x43, true},  {0x4B, false}, {0x53, false},
                            {0x5B, false}, {0x63, false}};
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.address);
    if (v.used) {
      EXPECT_EQ(firmware_image[v.address], kLjmp);
      // A target below 0x1000 lands inside the image, which is indexed from address 0.
      EXPECT_LT(jump_target(v.address), 0x1000u);
    } else {
      EXPECT_EQ(firmware_image[v.address], kFill);
    }
  }
  // Nothing but fill between the vectors (up to the end of the last one).
  for (unsigned a = 0; a < 0x6B; ++a) {
    // These are the bytes of the three used jumps: 0x00-0x02, 0x33-0x35 and 0x43-0x45. The loop
    // bound 0x6B is the last vector at 0x63 plus its eight-byte slot.
    const bool in_jump = a < 3 || (a >= 0x33 && a < 0x36) || (a >= 0x43 && a < 0x46);
    if (!in_jump) {
      EXPECT_EQ(firmware_image[a], kFill) << "at " << a;
    }
  }
}

TEST(FirmwareImage, UsbVectorJumpsIntoAPageAlignedTableOfTwentyTwoJumps) {
  const unsigned table = jump_target(0x43);
  // The table starts on a 256-byte boundary, so the low byte of its address is zero.
  EXPECT_EQ(table & 0xFF, 0u);
  for (unsigned slot = 0; slot < 22; ++slot) {
    SCOPED_TRACE(slot);
    // Each slot is four bytes: a three-byte jump and one fill byte. With the table at 0x0100, for
    // example, slot 21 sits at 0x0154.
    const unsigned at = table + 4 * slot;
    EXPECT_EQ(firmware_image[at], kLjmp);
    EXPECT_EQ(firmware_image[at + 3], kFill);
    const unsigned target = jump_target(at);
    EXPECT_LT(target, 0x1000u);
    // The target must hold code, not fill, so no slot points into unused space.
    EXPECT_NE(firmware_image[target], kFill) << "handler at " << target;
  }
}

TEST(FirmwareImage, DescriptorsStandInOrderAndTheTailIsFill) {
  const std::vector<unsigned char> device = {18,   1,    0x00, 0x01, 0,    0, 0, 64, 0x47,
                                             0x05, 0x02, 0x10, 0x01, 0x00, 1, 2, 0,  1};
  const std::vector<unsigned char> strings = {4,   3,   0x09, 0x04, 10,  3,  'W', 0,   'R',
                                              0,   'F', 0,    'W',  0,   10, 3,   'V', 0,
                                              '1', 0,   '0',  0,    '0', 0,  0,   0};
  const auto img = image();
  // The device descriptor is found by its content, so the test holds wherever the linker places
  // it.
  const auto dev = std::search(img.begin(), img.end(), device.begin(), device.end());
  ASSERT_NE(dev, img.end());
  // Configuration set right after: 9 + 9 + 14 x 7 = 116 bytes, then the strings.
  const auto config = dev + device.size();
  EXPECT_EQ(config[0], 9);
  EXPECT_EQ(config[1], 2);
  EXPECT_EQ(config[2], 116);
  EXPECT_EQ(config[3], 0);
  EXPECT_TRUE(std::equal(strings.begin(), strings.end(), config + 116));

  // The program ends well before the end of the image; its last bytes are fill.
  EXPECT_TRUE(std::all_of(img.end() - 256, img.end(), [](unsigned char b) { return b == kFill; }));
}

TEST(FirmwareImage, BinaryFileLeftByTheBuildIsTheSameImage) {
  std::FILE* file = std::fopen(KODRIK_FIRMWARE_BIN, "rb");
  ASSERT_NE(file, nullptr) << KODRIK_FIRMWARE_BIN;
  // One byte more than the image is requested, so a file longer than the image reads back more
  // than firmware_image_size and fails the next check.
  std::vector<unsigned char> bytes(firmware_image_size + 1);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  ASSERT_EQ(got, firmware_image_size);
  bytes.resize(got);
  EXPECT_EQ(bytes, image());
}

}  // namespace
