// The board stages in this process against the virtual board: the driver
// model enumerates what the firmware presents, the bootstrap loads it or
// leaves it, and the upload plays a stream through the real firmware.
#include "board.h"
#include "firmware_image.h"
#include "platform/ezusb_driver.h"
#include "platform/standin.h"
#include "virtual_board_report.h"
#include "virtual_board_bus.h"
#include "usb/bytecode_upload.h"
#include "usb/driver_ops.h"
#include "usb/firmware_bootstrap.h"
#include "protocol/bytecode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace kodrik;

constexpr std::uint64_t cycles_per_ms = an21xx::kCyclesPerMs;

class VirtualBoardTest : public ::testing::Test {
 protected:
  void TearDown() override { standin_use_bus(nullptr); }
  // Boots the board as chosen, lets it come onto the bus, hands its bus to
  // the stand-in, and runs the bootstrap.
  int bootstrap(bool boot_firmware) {
    if (boot_firmware) board.boot_firmware();
    bus.settle(10000);
    standin_use_bus(&bus);
    started = board.controller().now();
    connections = board.controller().connections();
    testing::internal::CaptureStdout();
    const int result = ensure_firmware(0, &device_handle, firmware_image, "WRFW", "XXXX");
    printed = testing::internal::GetCapturedStdout();
    return result;
  }
  std::uint64_t elapsed_ms() const { return (board.controller().now() - started) / cycles_per_ms; }

  vboard::Board board;
  virtual_board_bus bus{board.controller()};
  std::uint64_t started = 0;
  std::uint32_t connections = 0;  // the board's connections when the bootstrap began
  std::string printed;
};

TEST_F(VirtualBoardTest, BareControllerIsRefusedAndNothingIsLoaded) {
  EXPECT_EQ(-1, bootstrap(false));
  EXPECT_EQ("", printed);
  EXPECT_TRUE(board.controller().cpu_held());
  for (std::uint16_t address = 0; address < 16; ++address)
    EXPECT_EQ(0, board.controller().peek(address));
}

TEST_F(VirtualBoardTest, AnsweringFirmwareIsKeptWithoutLoadOrWait) {
  board.boot_answering_firmware();
  EXPECT_EQ(0, bootstrap(false));
  EXPECT_LT(elapsed_ms(), 100u);
  EXPECT_EQ(connections, board.controller().connections());
}

TEST_F(VirtualBoardTest, CarriedFirmwareIsLoadedAgainAndTheBoardReopened) {
  EXPECT_EQ(0, bootstrap(true));
  EXPECT_EQ("", printed);
  // The firmware's 1.5 s pause, the hub's 100 ms debounce and enumeration,
  // then found by the next 100 ms poll.
  EXPECT_GE(elapsed_ms(), 1500u);
  EXPECT_LT(elapsed_ms(), 1800u);
  EXPECT_GT(board.controller().connections(), connections);
  for (unsigned i = 0; i < firmware_image_bytes; ++i)
    ASSERT_EQ(firmware_image[i], board.controller().peek(static_cast<std::uint16_t>(i))) << i;
}

// A bus that notes the id of every device the host opens.
class recording_bus : public virtual_board_bus {
 public:
  using virtual_board_bus::virtual_board_bus;
  kodrik::usb_status open_device(std::uint32_t id) override {
    opened.push_back(id);
    return virtual_board_bus::open_device(id);
  }
  std::vector<std::uint32_t> opened;
};

// The instance that took the load answers with the same identity until it
// leaves the bus; the host must open only the one that comes back.
TEST(VirtualBootstrap, HostNeverOpensTheOldInstanceAfterTheLoad) {
  vboard::Board board;
  recording_bus bus{board.controller()};
  board.boot_firmware();
  ASSERT_TRUE(bus.settle(10000));
  standin_use_bus(&bus);
  testing::internal::CaptureStdout();
  const int result = ensure_firmware(0, &device_handle, firmware_image, "WRFW", "XXXX");
  testing::internal::GetCapturedStdout();
  standin_use_bus(nullptr);
  ASSERT_EQ(0, result);
  ASSERT_GE(bus.opened.size(), 2u);
  const std::uint32_t loaded = bus.opened.front();
  for (std::size_t k = 1; k < bus.opened.size(); ++k)
    EXPECT_NE(loaded, bus.opened[k]) << "open " << k;
}

TEST_F(VirtualBoardTest, PipesComeFromTheRunningFirmwaresDescriptor) {
  board.boot_firmware();
  ASSERT_TRUE(bus.settle(10000));
  ezusb_driver driver(bus);
  const int handle = driver.open(0);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(14, driver.pipe_count(handle));
  EXPECT_EQ(0x02, driver.pipe_at(handle, 1)->endpoint);
  EXPECT_EQ(2, driver.pipe_at(handle, 1)->type);
  EXPECT_EQ(0x81, driver.pipe_at(handle, 7)->endpoint);
  EXPECT_EQ(3, driver.pipe_at(handle, 7)->type);
}

TEST_F(VirtualBoardTest, BareControllersDefaultInterfaceHasNoPipes) {
  ASSERT_TRUE(bus.settle(10000));
  ezusb_driver driver(bus);
  const int handle = driver.open(0);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(0, driver.pipe_count(handle));
}

TEST_F(VirtualBoardTest, EmptyStreamIsPlayedAndAnswered) {
  ASSERT_EQ(0, bootstrap(true));
  const std::string path = testing::TempDir() + "/empty.xsvf";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  const unsigned char stream[] = {XREPEAT, 8, XRUNTEST, 8, 0, XCOMPLETE};
  std::fwrite(stream, 1, sizeof stream, file);
  std::fclose(file);
  const upload_result result = upload_bytecode(path.c_str(), [](upload_event) {});
  EXPECT_FALSE(result.stage.failed);
  EXPECT_TRUE(result.write_complete);
  EXPECT_EQ(1, bus.status_byte());
  EXPECT_EQ(70u, bus.stream_bytes().size());
}

TEST(ScanWaits, OnlyWaitsThatGovernADataScanCount) {
  // XRUNTEST 5 governs two 8-bit scans; XRUNTEST 300 governs none.
  const unsigned char stream[] = {XRUNTEST, 0,    5,    XSDRSIZE,  0,        0,    0,       8, XSDR,
                                  0xAA,     XSIR, 8,    0xFF,      XTDOMASK, 0x0F, XSDRTDO, 1, 2,
                                  XRUNTEST, 0x01, 0x2C, XCOMPLETE, XSDR,     0};
  const scan_waits waits = stream_scan_waits(stream, sizeof stream);
  EXPECT_EQ(5u, waits.largest);
  EXPECT_EQ(10u, waits.total);
  // 12 bits take two bytes per operand; a stream cut short ends the walk.
  const unsigned char two[] = {XSDRSIZE, 0, 0, 0, 12, XRUNTEST, 0x10, 0x00,
                               XSDRTDO,  1, 2, 3, 4,  XSDR,     1};
  EXPECT_EQ(0x1000u, stream_scan_waits(two, sizeof two).largest);
  EXPECT_EQ(0x2000u, stream_scan_waits(two, sizeof two).total);
}

TEST(ScanWaits, CaptureRecordsWalkLikeTheScansTheyExtendAndAFlushEndsTheIdle) {
  // XSIRCAP's operand and XSDRCAP's two bytes (XSDR opcodes) are passed over
  // and XSDRCAP's wait of 7 counts; a flush may wait for the host, so the
  // XWAIT after it extends no idle the stream asked for.
  const unsigned char stream[] = {XRUNTEST, 0, 7,    XSDRSIZE, 0,    0,        0,      16,
                                  XSIRCAP,  8, 0xFE, XSDRCAP,  XSDR, XSDR,     XFLUSH, XWAIT,
                                  0x40,     0, XSDR, 1,        2,    XCOMPLETE};
  const scan_waits waits = stream_scan_waits(stream, sizeof stream);
  EXPECT_EQ(7u, waits.largest);
  EXPECT_EQ(14u, waits.total);
  EXPECT_EQ(7u, waits.longest_idle);
}

TEST(ScanWaits, LongestIdleAddsTheWaitsAfterADataScanUntilTckMoves) {
  // After the scan: its 5 units, then XWAITs of 0x100 and 0x200 with records
  // between that do not clock; the XWAIT after the XSIR starts no such idle.
  const unsigned char stream[] = {XRUNTEST, 0,     5,    XSDRSIZE, 0,       0, 0,        8, XSDR,
                                  0xAA,     XWAIT, 1,    0,        XREPEAT, 0, XWAIT,    2, 0,
                                  XSIR,     8,     0xFF, XWAIT,    0x7F,    0, XCOMPLETE};
  EXPECT_EQ(5u + 0x100 + 0x200, stream_scan_waits(stream, sizeof stream).longest_idle);
  // A TAP reset ends the idle as well.
  const unsigned char reset[] = {XSDRSIZE, 0,     0, 0,        8,      XSDR,
                                 0xAA,     XWAIT, 0, 9,        XSTATE, XSTATE_RESET,
                                 XWAIT,    0x10,  0, XCOMPLETE};
  EXPECT_EQ(9u, stream_scan_waits(reset, sizeof reset).longest_idle);
}

}  // namespace
