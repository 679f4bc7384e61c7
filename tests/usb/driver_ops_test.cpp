// The driver operations through the stand-in and a recording bus: the exact
// requests they make, how bulk transfers split, how string descriptors are
// narrowed, and what each one prints and returns on failure.
#include "fake_usb_bus.h"
#include "platform/ezusb_ioctl.h"
#include "platform/standin.h"
#include "usb/driver_ops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kodrik;

class DriverOpsTest : public ::testing::Test {
 protected:
  // While installed, every driver operation in these tests lands on the fake bus. TearDown removes
  // it again.
  void SetUp() override { standin_use_bus(&bus); }
  void TearDown() override { standin_use_bus(nullptr); }
  // Opens index 0 and drops its "open" record, so expectations begin with the operation under
  // test.
  void open_first() {
    ASSERT_EQ(0, open_device(0, &handle));
    bus.records.clear();
  }
  fake_usb_bus bus;
  HANDLE handle = nullptr;
};

TEST(DevicePath, IndexGoesIntoTheDriverPath) {
  char path[256];
  std::snprintf(path, sizeof path, EZUSB_DEVICE_PATH_FORMAT, 3);
  EXPECT_STREQ("\\\\.\\ezusb-3", path);
}

TEST_F(DriverOpsTest, OpenTakesTheDeviceOfTheIndex) {
  // Devices with ids 2, 3 and 4 are added after the default device, so index 3 is the device with
  // id 4.
  for (std::uint32_t id = 2; id <= 4; ++id) {
    fake_device d;
    d.id = id;
    bus.devices.push_back(d);
  }
  ASSERT_EQ(0, open_device(3, &handle));
  EXPECT_EQ("open 4", bus.records.front());
  EXPECT_EQ(0, close_device(&handle));
  EXPECT_EQ("close 4", bus.records.back());
}

TEST_F(DriverOpsTest, NoBoardFailsSilentlyWithTheInvalidHandle) {
  bus.devices.clear();
  testing::internal::CaptureStdout();
  // With no device at all, the open returns -1, prints nothing, and leaves the handle at
  // INVALID_HANDLE_VALUE.
  EXPECT_EQ(-1, open_device(0, &handle));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(INVALID_HANDLE_VALUE, handle);
}

TEST_F(DriverOpsTest, HaltAndRunWriteTheCpuControlRegister) {
  open_first();
  EXPECT_EQ(0, cpu_halt(&handle));
  bus.devices[0].waits_until_back = 0;  // stays on the bus when started
  EXPECT_EQ(0, cpu_run(&handle));
  // Both operations use the same control write to register 7f92: data 01 halts the CPU and 00 runs
  // it.
  const std::vector<std::string> expected{"control 40 a0 7f92 0000 0001 01",
                                          "control 40 a0 7f92 0000 0001 00"};
  EXPECT_EQ(expected, bus.records);
}

TEST_F(DriverOpsTest, StateChangingOperationsPrintTheirMessageOnFailure) {
  // Value 1 refuses the halt write and value 0 refuses the run write. Each failure prints its own
  // line, in call order.
  bus.devices[0].refused_cpucs = {0, 1};
  bus.devices[0].refuse_download = true;
  open_first();
  const unsigned char image[16] = {};
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, cpu_halt(&handle));
  EXPECT_EQ(-1, download_image(&handle, image, sizeof image));
  EXPECT_EQ(-1, cpu_run(&handle));
  EXPECT_EQ("i8051 halt err.\nusb dwnload err.\ni8051 run err.\n",
            testing::internal::GetCapturedStdout());
}

TEST_F(DriverOpsTest, DownloadPutsImageByteIAtAddressI) {
  open_first();
  std::vector<unsigned char> image(4096);
  // XOR-ing with i >> 8 makes each 256-byte block differ, so a piece written at the wrong offset
  // would show in RAM.
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<unsigned char>(i ^ (i >> 8));
  EXPECT_EQ(0, download_image(&handle, image.data(), 4096));
  // 4096 bytes go out in four control writes, and RAM byte i must equal image byte i.
  EXPECT_EQ(4u, bus.records_starting("control 40 a0").size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), bus.ram.begin()));
}

struct narrowing_case {
  std::vector<std::uint8_t> reply;
  std::string text;
};

TEST_F(DriverOpsTest, StringDescriptorIsNarrowedToTheLowBytesItHolds) {
  // The low bytes 41 to 44 are kept and the high bytes 01, 00, 20 and FF are dropped, giving
  // "ABCD".
  std::vector<std::uint8_t> units_0141{10, 3, 0x41, 0x01, 0x42, 0x00, 0x43, 0x20, 0x44, 0xFF};
  std::vector<std::uint8_t> eleven = string_descriptor("WRFWZ");
  eleven[0] = 11;
  std::vector<std::uint8_t> claims_too_much = string_descriptor(std::string(70, 'k'));
  claims_too_much[0] = 255;
  // Length bytes 0 to 2 hold no character, and 3 holds only half a unit, so all four give "".
  // Length 11 holds four whole units. A length claim of 255 is capped at 64 characters, since the
  // request asks for 130 bytes: 2 header bytes plus 64 units.
  const std::vector<narrowing_case> cases{
      {string_descriptor("WRFW"), "WRFW"},
      {{0, 3}, ""},
      {{1, 3}, ""},
      {{2, 3}, ""},
      {{3, 3, 'A', 0}, ""},
      {eleven, "WRFW"},
      {units_0141, "ABCD"},
      {claims_too_much, std::string(64, 'k')},
  };
  for (const auto& c : cases) {
    bus.devices[0].strings[1] = c.reply;
    open_first();
    char text[128];
    // Filling with '#' makes any byte written past the terminator show at text[size + 1].
    std::memset(text, '#', sizeof text);
    ASSERT_EQ(0, read_string_descriptor(&handle, 1, text));
    EXPECT_EQ(c.text, std::string(text)) << "length byte " << int(c.reply[0]);
    EXPECT_EQ('#', text[c.text.size() + 1]) << "nothing written past the terminator";
    close_device(&handle);
  }
}

TEST_F(DriverOpsTest, StringReadFailureLeavesTheTextUntouched) {
  open_first();
  char text[8] = "keep";
  // The device has no string 3 and stalls the request, so the call returns -1 and leaves text as
  // it was.
  EXPECT_EQ(-1, read_string_descriptor(&handle, 3, text));
  EXPECT_STREQ("keep", text);
  EXPECT_EQ("control 80 06 0303 001b 0082 stall", bus.records.back());
}

TEST_F(DriverOpsTest, BulkTransfersGoInPiecesOfAtMost32768Bytes) {
  open_first();
  std::vector<unsigned char> data(70000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 13);
  // 70000 bytes go out as 32768 + 32768 + 4464.
  EXPECT_EQ(0, bulk_write(&handle, 1, data.data(), 70000));
  const std::vector<std::string> writes{"out 02 32768", "out 02 32768", "out 02 4464"};
  EXPECT_EQ(writes, bus.records);
  EXPECT_EQ(data, bus.bulk_out_bytes);

  // A short piece does not move the next one: it still starts at 32768.
  bus.records.clear();
  auto& packets = bus.devices[0].in_packets;
  packets.push_back(std::vector<std::uint8_t>(100, 0x11));
  packets.push_back(std::vector<std::uint8_t>(32768, 0x22));
  packets.push_back(std::vector<std::uint8_t>(4464, 0x33));
  std::vector<unsigned char> in(70000, 0);
  // Returns the bytes actually received: 100 + 32768 + 4464 = 37332. in[100] stays 0 because the
  // second piece still starts at 32768.
  EXPECT_EQ(100 + 32768 + 4464, bulk_read(&handle, 7, in.data(), 70000));
  const std::vector<std::string> reads{"in 81 32768", "in 81 32768", "in 81 4464"};
  EXPECT_EQ(reads, bus.records);
  EXPECT_EQ(0x11, in[99]);
  EXPECT_EQ(0x00, in[100]);
  EXPECT_EQ(0x22, in[32768]);
  EXPECT_EQ(0x33, in[65536]);
}

TEST_F(DriverOpsTest, BulkOfNoBytesCallsNoDriverOperation) {
  open_first();
  unsigned char byte = 0;
  // A zero or negative length returns 0 and records no driver call.
  EXPECT_EQ(0, bulk_write(&handle, 1, &byte, 0));
  EXPECT_EQ(0, bulk_read(&handle, 7, &byte, 0));
  EXPECT_EQ(0, bulk_write(&handle, 1, &byte, -5));
  EXPECT_TRUE(bus.records.empty());
}

TEST_F(DriverOpsTest, StatusReadReturnsTheBytesReceived) {
  bus.devices[0].in_packets.push_back(std::vector<std::uint8_t>(64, 1));
  open_first();
  unsigned char status[64] = {};
  EXPECT_EQ(64, bulk_read(&handle, 7, status, 64));
  EXPECT_EQ(1, status[63]);
}

TEST_F(DriverOpsTest, BulkStopsSilentlyAtTheFirstFailedPiece) {
  // The bus accepts one write and refuses the next. The 70000-byte write stops after the second
  // piece without a third, and the following read also fails, all without printing.
  bus.devices[0].outs_accepted = 1;
  open_first();
  std::vector<unsigned char> data(70000);
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, bulk_write(&handle, 1, data.data(), 70000));
  EXPECT_EQ(-1, bulk_read(&handle, 7, data.data(), 64));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  const std::vector<std::string> expected{"out 02 32768", "out 02 32768", "in 81 64"};
  EXPECT_EQ(expected, bus.records);
}

}  // namespace
