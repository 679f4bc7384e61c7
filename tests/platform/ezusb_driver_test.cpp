// The stand-in's kernel32 calls and the EZ-USB driver model over a recording
// bus: which device a path opens, how the pipe list comes from the
// configuration descriptor, what each control code becomes on the bus, and
// how detach, time-outs and bad arguments fail.
#include "fake_usb_bus.h"
#include "platform/ezusb_driver.h"
#include "platform/ezusb_ioctl.h"
#include "platform/kernel32.h"
#include "platform/standin.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace {

using namespace kodrik;

class StandinTest : public ::testing::Test {
 protected:
  void use(fake_usb_bus& bus) { standin_use_bus(&bus); }
  void TearDown() override { standin_use_bus(nullptr); }

  static HANDLE open_path(const char* path) {
    return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  // Wraps a pipe control code: the input record carries only the pipe number, little-endian in its
  // first four bytes, and the data buffer goes on the output side for reads and writes alike.
  static BOOL pipe_call(HANDLE h, DWORD code, std::uint32_t pipe, unsigned char* data, DWORD size,
                        DWORD* returned) {
    std::array<unsigned char, pipe_record_size> record{};
    put_le32(record.data(), pipe);
    return DeviceIoControl(h, code, record.data(), pipe_record_size, data, size, returned, nullptr);
  }
};

// With the firmware set, pipes 0-6 are OUT endpoints 1-7, pipe 7 is the interrupt IN endpoint 0x81
// and pipes 8-13 are IN endpoints 0x82-0x87, fourteen in all.
TEST(ParsePipes, NumbersInterfaceZeroEndpointsInDescriptorOrder) {
  const auto config = firmware_configuration();
  std::array<ezusb_pipe, ezusb_max_pipes> pipes{};
  ASSERT_EQ(14, ezusb_parse_pipes(config.data(), config.size(), pipes.data(), ezusb_max_pipes));
  EXPECT_EQ(0x01, pipes[0].endpoint);
  EXPECT_EQ(0x02, pipes[1].endpoint);
  EXPECT_EQ(2, pipes[1].type);
  EXPECT_EQ(0x81, pipes[7].endpoint);
  EXPECT_EQ(3, pipes[7].type);
  EXPECT_EQ(64, pipes[7].max_packet);
  EXPECT_EQ(0x87, pipes[13].endpoint);
}

TEST(ParsePipes, OnlyAlternateSettingZeroCountsAndMalformedSetsFail) {
  // Interface 0 alt 0 with no endpoints, then alt 1 with two.
  const std::vector<std::uint8_t> alternates{
      9, 2, 41,   0, 1, 1, 0, 0x80, 50,   9, 4,  0, 0, 0, 0xFF, 0,    0, 0,  9, 4, 0,
      1, 2, 0xFF, 0, 0, 0, 7, 5,    0x82, 2, 64, 0, 0, 7, 5,    0x02, 2, 64, 0, 0};
  std::array<ezusb_pipe, 4> pipes{};
  // Alternate setting 0 has no endpoints, so the two endpoints of setting 1 are skipped and the
  // count is 0.
  EXPECT_EQ(0, ezusb_parse_pipes(alternates.data(), alternates.size(), pipes.data(), 4));
  const std::vector<std::uint8_t> zero_length{9, 2, 18, 0, 1, 1, 0, 0x80, 50, 0, 4};
  // A descriptor whose length byte is 0 would never move the walk forward, so the parse fails.
  EXPECT_EQ(-1, ezusb_parse_pipes(zero_length.data(), zero_length.size(), pipes.data(), 4));
  const std::vector<std::uint8_t> overrun{9, 2, 18, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0};
  // The interface descriptor claims nine bytes but only four remain in the set.
  EXPECT_EQ(-1, ezusb_parse_pipes(overrun.data(), overrun.size(), pipes.data(), 4));
}

// The bus's default device (id 1) comes first, so the list is ids 1, 2 and 3; id 2 has a foreign
// vendor and is skipped, which makes id 3 the EZ-USB device with index 1.
TEST_F(StandinTest, PathSelectsTheNthEzUsbDeviceAndOpenSelectsItsConfiguration) {
  fake_usb_bus bus;
  fake_device other;
  other.id = 2;
  other.vendor = 0x1234;
  fake_device second;
  second.id = 3;
  bus.devices.push_back(other);
  bus.devices.push_back(second);
  use(bus);

  HANDLE h = open_path("\\\\.\\ezusb-1");
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  // Opening reads the 9-byte configuration header, then the 116 bytes (0x74) its total length
  // claims, then selects configuration 1.
  const std::vector<std::string> expected{"open 3", "control 80 06 0200 0000 0009 <- 9",
                                          "control 80 06 0200 0000 0074 <- 116",
                                          "control 00 09 0001 0000 0000"};
  EXPECT_EQ(expected, bus.records);
  EXPECT_EQ(TRUE, CloseHandle(h));
  // A handle closes once; the second close finds nothing to close.
  EXPECT_EQ(FALSE, CloseHandle(h));
}

TEST_F(StandinTest, PathsThatNameNoDeviceFail) {
  fake_usb_bus bus;
  use(bus);
  // Only one device is on the bus, so index 1 is out of range; the other paths are malformed or
  // lack the device prefix.
  for (const char* path : {"\\\\.\\ezusb-1", "\\\\.\\ezusb-", "\\\\.\\ezusb-0x", "\\\\.\\ezusb--1",
                           "\\\\.\\ezusb-99999999", "ezusb-0", "/dev/ezusb-0"})
    EXPECT_EQ(INVALID_HANDLE_VALUE, open_path(path)) << path;
  // Every rejection happens before the bus is touched.
  EXPECT_TRUE(bus.records.empty());
  EXPECT_EQ(INVALID_HANDLE_VALUE, open_path(nullptr));
}

TEST_F(StandinTest, WithoutBoardVariableNoDeviceOpens) {
  const char* saved = std::getenv("KODRIK_BOARD");
  // The value is copied before unsetenv, which may invalidate the pointer getenv returned.
  const std::string keep = saved ? saved : "";
  unsetenv("KODRIK_BOARD");
  standin_use_bus(nullptr);
  // With no bus installed and the variable unset, opening fails and a made-up handle cannot be
  // closed.
  EXPECT_EQ(INVALID_HANDLE_VALUE, open_path("\\\\.\\ezusb-0"));
  EXPECT_EQ(FALSE, CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x4b00))));
  if (saved) setenv("KODRIK_BOARD", keep.c_str(), 1);
}

TEST_F(StandinTest, ConfigurationThatCannotBeReadFailsTheOpen) {
  fake_device device;
  device.configuration = {9, 2, 200, 0, 1, 1, 0, 0x80, 50};  // claims more than it sends
  fake_usb_bus bus(device);
  use(bus);
  // The short second read fails the open, and the device already opened as id 1 is closed again.
  EXPECT_EQ(INVALID_HANDLE_VALUE, open_path("\\\\.\\ezusb-0"));
  EXPECT_EQ("close 1", bus.records.back());
}

TEST_F(StandinTest, PipesMapToTheirEndpointsAndDirection) {
  fake_device device;
  device.in_packets.push_back(std::vector<std::uint8_t>(64, 1));
  fake_usb_bus bus(device);
  use(bus);
  HANDLE h = open_path("\\\\.\\ezusb-0");
  bus.records.clear();
  std::array<unsigned char, 64> data{};
  DWORD returned = 99;
  // Pipe 1 is OUT endpoint 02; pipe 7 is IN endpoint 81, which returns the queued 64-byte packet.
  EXPECT_TRUE(pipe_call(h, ezusb_ioctl_bulk_write, 1, data.data(), 64, &returned));
  EXPECT_TRUE(pipe_call(h, ezusb_ioctl_bulk_read, 7, data.data(), 64, &returned));
  EXPECT_EQ(64u, returned);
  // A status that has not come within a whole run's board time (about 42 s)
  // never comes: the read gives up after twice that.
  EXPECT_GE(bus.last_data_timeout_ms, 84000u);
  const std::vector<std::string> expected{"out 02 64", "in 81 64"};
  EXPECT_EQ(expected, bus.records);

  // Wrong direction for the pipe, a pipe past the list, a short record.
  EXPECT_FALSE(pipe_call(h, ezusb_ioctl_bulk_read, 1, data.data(), 64, &returned));
  EXPECT_FALSE(pipe_call(h, ezusb_ioctl_bulk_write, 7, data.data(), 64, &returned));
  EXPECT_FALSE(pipe_call(h, ezusb_ioctl_bulk_write, 14, data.data(), 64, &returned));
  std::array<unsigned char, 4> record{1, 0, 0, 0};
  // A 3-byte record is too short to hold the pipe number.
  EXPECT_FALSE(DeviceIoControl(h, ezusb_ioctl_bulk_write, record.data(), 3, data.data(), 64,
                               &returned, nullptr));
  // A control code the model does not handle fails as well.
  EXPECT_FALSE(DeviceIoControl(h, 0x222000, record.data(), 4, data.data(), 64, &returned, nullptr));
  // None of the failed calls reached the bus: only the two transfers above are recorded.
  EXPECT_EQ(2u, bus.records.size());
}

TEST_F(StandinTest, PipeThatTimedOutFailsAtOnceAfterwards) {
  fake_device device;
  // The device takes one OUT transfer, then times out on every later one.
  device.outs_accepted = 1;
  fake_usb_bus bus(device);
  use(bus);
  HANDLE h = open_path("\\\\.\\ezusb-0");
  std::array<unsigned char, 64> data{};
  DWORD returned = 0;
  EXPECT_TRUE(pipe_call(h, ezusb_ioctl_bulk_write, 1, data.data(), 64, &returned));
  // This second write does reach the bus, and it times out.
  EXPECT_FALSE(pipe_call(h, ezusb_ioctl_bulk_write, 1, data.data(), 64, &returned));
  const auto before = bus.records.size();
  // From then on the pipe fails without a bus transfer, so the record count stays put.
  EXPECT_FALSE(pipe_call(h, ezusb_ioctl_bulk_write, 1, data.data(), 64, &returned));
  EXPECT_EQ(before, bus.records.size());
  // Other pipes are unaffected: the status pipe still asks the device.
  EXPECT_FALSE(pipe_call(h, ezusb_ioctl_bulk_read, 7, data.data(), 64, &returned));
  // The read fails because no IN packet is queued, yet it was still issued on the bus.
  EXPECT_EQ("in 81 64", bus.records.back());
}

TEST_F(StandinTest, DetachFailsTheOldHandleAndTheReturningDeviceIsConfiguredAgain) {
  fake_usb_bus bus;
  use(bus);
  HANDLE h = open_path("\\\\.\\ezusb-0");
  // The record writes the byte 0 to address 7f92 (value little-endian in bytes 2-3, length 1 in
  // byte 6, data in the last byte), and the fake device then leaves the bus.
  std::array<unsigned char, vendor_record_size> run{0xA0, 0, 0x92, 0x7F, 0, 0, 1, 0, 0, 0};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(h, ezusb_ioctl_vendor_request, run.data(), vendor_record_size,
                              nullptr, 0, &returned, nullptr));
  // The handle's device is gone, and a fresh open finds no device while the fake's id is 0.
  EXPECT_FALSE(DeviceIoControl(h, ezusb_ioctl_vendor_request, run.data(), vendor_record_size,
                               nullptr, 0, &returned, nullptr));
  EXPECT_EQ(INVALID_HANDLE_VALUE, open_path("\\\\.\\ezusb-0"));
  // Sleep becomes one bus wait, after which the device returns under a fresh id, 2, one past the
  // highest id seen.
  Sleep(2000);
  bus.records.clear();
  HANDLE back = open_path("\\\\.\\ezusb-0");
  ASSERT_NE(INVALID_HANDLE_VALUE, back);
  // The returning device is opened and configured again.
  EXPECT_EQ("open 2", bus.records.front());
  EXPECT_EQ("control 00 09 0001 0000 0000", bus.records.back());
}

TEST_F(StandinTest, VendorRecordBecomesOneControlRequestWithItsDataByte) {
  fake_usb_bus bus;
  use(bus);
  HANDLE h = open_path("\\\\.\\ezusb-0");
  bus.records.clear();
  DWORD returned = 0;
  std::array<unsigned char, vendor_record_size> halt{0xA0, 0x55, 0x92, 0x7F, 0, 0, 1, 0, 0, 1};
  EXPECT_TRUE(DeviceIoControl(h, ezusb_ioctl_vendor_request, halt.data(), vendor_record_size,
                              nullptr, 0, &returned, nullptr));
  // 0xA0 becomes the request, bytes 2-3 the value 7f92 and byte 6 the length 1; byte 1 does not
  // appear on the bus, and the single data byte is the record's last.
  EXPECT_EQ("control 40 a0 7f92 0000 0001 01", bus.records.back());
  // The record holds one data byte: a longer data stage or a short record fails.
  halt[6] = 2;
  EXPECT_FALSE(DeviceIoControl(h, ezusb_ioctl_vendor_request, halt.data(), vendor_record_size,
                               nullptr, 0, &returned, nullptr));
  EXPECT_FALSE(DeviceIoControl(h, ezusb_ioctl_vendor_request, halt.data(), 9, nullptr, 0, &returned,
                               nullptr));
  // Only the first request was recorded; both failures stop before the bus.
  EXPECT_EQ(1u, bus.records.size());
}

TEST_F(StandinTest, DownloadWritesRamFromAddressZeroInPieces) {
  fake_usb_bus bus;
  use(bus);
  HANDLE h = open_path("\\\\.\\ezusb-0");
  bus.records.clear();
  std::vector<unsigned char> image(2500);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 7);
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(h, ezusb_ioctl_download, image.data(), image.size(), nullptr, 0,
                              &returned, nullptr));
  // 2500 bytes go out in 0x400-byte pieces at rising addresses: 1024 at 0, 1024 at 0x400, and the
  // remaining 452 (0x1c4) at 0x800.
  const auto writes = bus.records_starting("control 40 a0");
  ASSERT_EQ(3u, writes.size());
  EXPECT_EQ(0, writes[0].compare(0, 28, "control 40 a0 0000 0000 0400"));
  EXPECT_EQ(0, writes[1].compare(0, 28, "control 40 a0 0400 0000 0400"));
  EXPECT_EQ(0, writes[2].compare(0, 28, "control 40 a0 0800 0000 01c4"));
  // The fake copies each piece into its RAM at the value address, so the RAM matches the image.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), bus.ram.begin()));
  std::vector<unsigned char> too_big(0x10001);
  // 0x10001 bytes, one past 64 KiB, is refused.
  EXPECT_FALSE(DeviceIoControl(h, ezusb_ioctl_download, too_big.data(), too_big.size(), nullptr, 0,
                               &returned, nullptr));
}

TEST_F(StandinTest, StringRequestAsksForTheDescriptorWithTheGivenLanguage) {
  fake_usb_bus bus;
  use(bus);
  HANDLE h = open_path("\\\\.\\ezusb-0");
  bus.records.clear();
  // Byte 0 is the string index, and bytes 2-3 hold the language 0x001b little-endian.
  std::array<unsigned char, string_request_size> request{2, 0, 0x1B, 0};
  std::array<unsigned char, string_reply_size> reply{};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(h, ezusb_ioctl_get_string, request.data(), request.size(),
                              reply.data(), reply.size(), &returned, nullptr));
  // Value 0302 asks for string descriptor 2; 0x82 bytes are asked for, and the device sends its
  // 10-byte descriptor.
  EXPECT_EQ("control 80 06 0302 001b 0082 <- 10", bus.records.back());
  EXPECT_EQ(10u, returned);
  // Byte 2 is the first character, after the length and type bytes.
  EXPECT_EQ('V', reply[2]);
  // The fake device has no string 3 and stalls, so the call fails.
  request[0] = 3;
  EXPECT_FALSE(DeviceIoControl(h, ezusb_ioctl_get_string, request.data(), request.size(),
                               reply.data(), reply.size(), &returned, nullptr));
}

TEST_F(StandinTest, SleepLetsTimePassOnTheBus) {
  fake_usb_bus bus;
  use(bus);
  Sleep(2000);
  // Sleep reaches the bus as one wait of the same length, which is also what drives the fake's
  // re-enumeration.
  EXPECT_EQ(std::vector<std::string>{"wait 2000"}, bus.records);
}

}  // namespace
