// The libusb bus over a scripted libusb: which devices it lists and in what
// order, how the driver model's device paths land on them, and which libusb
// calls each driver operation turns into.
#include <gtest/gtest.h>

#include "fake_libusb.h"
#include "fake_usb_bus.h"
#include "platform/ezusb_driver.h"
#include "platform/standin.h"
#include "usb/driver_ops.h"
#include "usb/firmware_bootstrap.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace kodrik;

fake_libusb_device board_at(std::uint8_t bus, std::vector<std::uint8_t> ports, std::uint8_t address,
                            std::uint16_t product = 0x1002, std::uint16_t vendor = 0x0547) {
  fake_libusb_device d;
  d.bus = bus;
  d.ports = std::move(ports);
  d.address = address;
  d.vendor = vendor;
  d.product = product;
  d.configuration = firmware_configuration();
  d.strings = {{1, string_descriptor("WRFW")}, {2, string_descriptor("V100")}};
  d.strings_after_load = d.strings;
  return d;
}

std::vector<usb_device_info> listed(libusb_bus& bus) {
  std::array<usb_device_info, 8> devices{};
  const int n = bus.list_devices(devices.data(), static_cast<int>(devices.size()));
  return {devices.begin(), devices.begin() + std::min<int>(n, devices.size())};
}

// The stand-in's device paths served by a libusb bus over the fake.
class LibusbStack : public ::testing::Test {
 protected:
  void SetUp() override { device_handle = INVALID_HANDLE_VALUE; }
  void TearDown() override { standin_use_bus(nullptr); }
  void use_bus() {
    bus_ = std::make_unique<libusb_bus>(fake_.calls());
    standin_use_bus(bus_.get());
  }

  fake_libusb fake_;
  std::unique_ptr<libusb_bus> bus_;
};

TEST(LibusbBoardIds, OnlyTheControllerDefaultAndOurFirmwareAreBoards) {
  const struct {
    std::uint16_t vendor, product;
    bool board;
  } cases[] = {
      {0x0547, 0x2131, true},  {0x0547, 0x1002, true},  {0x0547, 0x2235, false},
      {0x0547, 0x0000, false}, {0x04B4, 0x2131, false}, {0x04B4, 0x1002, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    EXPECT_EQ(libusb_is_board(c.vendor, c.product), c.board);
  }
}

// The value of KEY=="value" in a udev rule line, or "" when absent.
std::string udev_match(const std::string& line, const std::string& key) {
  const std::string head = key + "==\"";
  const std::size_t at = line.find(head);
  if (at == std::string::npos) return "";
  const std::size_t start = at + head.size();
  return line.substr(start, line.find('"', start) - start);
}

// The shipped udev rule has to open the board under exactly the identities
// the bus lists, or a user would meet "Can't open" after the firmware load.
TEST(LibusbBoardIds, UdevRuleGivesAccessToExactlyTheBoardIds) {
  std::ifstream rules(std::string(KODRIK_SOURCE_DIR) + "/packaging/udev/60-kodrik.rules");
  ASSERT_TRUE(rules.is_open());
  std::set<std::pair<std::string, std::string>> granted;
  for (std::string line; std::getline(rules, line);) {
    if (line.empty() || line[0] == '#') continue;
    EXPECT_NE(line.find("TAG+=\"uaccess\""), std::string::npos) << line;
    granted.insert({udev_match(line, "ATTR{idVendor}"), udev_match(line, "ATTR{idProduct}")});
  }
  std::set<std::pair<std::string, std::string>> expected;
  for (std::uint16_t product : libusb_board_products) {
    char vendor_text[8], product_text[8];
    std::snprintf(vendor_text, sizeof vendor_text, "%04x", libusb_board_vendor);
    std::snprintf(product_text, sizeof product_text, "%04x", product);
    expected.insert({vendor_text, product_text});
  }
  EXPECT_EQ(granted, expected);
}

TEST(LibusbBus, ListsOnlyBoardsInBusOrder) {
  fake_libusb fake;
  fake.devices = {
      board_at(2, {1}, 9),         board_at(1, {2}, 7, 0x2131),
      board_at(1, {1, 3}, 12),     board_at(1, {1}, 3, 0x8613, 0x04B4),
      board_at(1, {3}, 4, 0x2235), board_at(1, {1, 2}, 5, 0x1002, 0x04B4),
  };
  libusb_bus bus(fake.calls());
  const auto devices = listed(bus);
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].product, 0x1002);  // 1-1.3
  EXPECT_EQ(devices[1].product, 0x2131);  // 1-2
  EXPECT_EQ(devices[2].product, 0x1002);  // 2-1
  for (const auto& d : devices) EXPECT_EQ(d.vendor, 0x0547);

  std::array<usb_device_info, 1> one{};
  EXPECT_EQ(bus.list_devices(one.data(), 1), 3);
  EXPECT_EQ(one[0].id, devices[0].id);
  EXPECT_EQ(fake.lists_taken, fake.lists_freed);
}

TEST(LibusbBus, DevicePathNumberPicksTheNthBoard) {
  fake_libusb fake;
  fake.devices = {board_at(1, {4}, 20), board_at(1, {2}, 21, 0x8613, 0x04B4), board_at(1, {3}, 22),
                  board_at(1, {1}, 23)};
  libusb_bus bus(fake.calls());
  ezusb_driver driver(bus);
  const char* expected[] = {"open 1-1", "open 1-3", "open 1-4"};
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    fake.log.clear();
    const int handle = driver.open(index);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(fake.lines_of("open"), std::vector<std::string>{expected[index]});
    EXPECT_EQ(driver.pipe_count(handle), 14);
    driver.close(handle);
  }
  fake.log.clear();
  EXPECT_EQ(driver.open(3), -1);
  EXPECT_TRUE(fake.lines_of("open").empty());
  EXPECT_EQ(fake.open_handles, 0);
}

TEST(LibusbBus, IdsLastWhileADeviceStaysAndARenumeratedDeviceIsNew) {
  fake_libusb fake;
  fake.devices = {board_at(1, {1}, 5, 0x2131), board_at(1, {2}, 6)};
  libusb_bus bus(fake.calls());
  const auto first = listed(bus);
  ASSERT_EQ(first.size(), 2u);
  usb_event event{};
  ASSERT_TRUE(bus.next_event(event));
  EXPECT_EQ(event.kind, usb_event_kind::attached);
  ASSERT_TRUE(bus.next_event(event));
  EXPECT_FALSE(bus.next_event(event));
  EXPECT_EQ(listed(bus)[0].id, first[0].id);

  // The first board drops off and comes back at the same port with a new
  // address and our firmware's identity: it keeps its place, under a new id.
  fake.devices[0].address = 13;
  fake.devices[0].product = 0x1002;
  fake.replug(0);
  ASSERT_TRUE(bus.next_event(event));
  EXPECT_EQ(event.kind, usb_event_kind::detached);
  EXPECT_EQ(event.id, first[0].id);
  ASSERT_TRUE(bus.next_event(event));
  EXPECT_EQ(event.kind, usb_event_kind::attached);
  EXPECT_FALSE(bus.next_event(event));
  const auto second = listed(bus);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].id, event.id);
  EXPECT_NE(second[0].id, first[0].id);
  EXPECT_EQ(second[0].product, 0x1002);
  EXPECT_EQ(second[1].id, first[1].id);

  // Back under the same address (a system that reuses it): still a new attach.
  fake.replug(1);
  ASSERT_TRUE(bus.next_event(event));
  EXPECT_EQ(event.kind, usb_event_kind::detached);
  EXPECT_EQ(event.id, first[1].id);
  ASSERT_TRUE(bus.next_event(event));
  EXPECT_EQ(event.kind, usb_event_kind::attached);
  EXPECT_EQ(listed(bus)[1].id, event.id);
}

TEST(LibusbBus, WithoutUsbSupportThereAreNoDevices) {
  fake_libusb fake;
  fake.init_result = LIBUSB_ERROR_OTHER;
  fake.devices = {board_at(1, {1}, 5)};
  {
    libusb_bus bus(fake.calls());
    ezusb_driver driver(bus);
    EXPECT_TRUE(listed(bus).empty());
    EXPECT_EQ(driver.open(0), -1);
  }
  EXPECT_EQ(fake.lists_taken, 0);
  EXPECT_TRUE(fake.lines_of("exit").empty()) << "exit without a started libusb";
}

TEST(LibusbBus, LibusbResultsBecomeBusStatuses) {
  const struct {
    int result;
    usb_status status;
  } cases[] = {
      {LIBUSB_SUCCESS, usb_status::ok},
      {64, usb_status::ok},
      {LIBUSB_ERROR_TIMEOUT, usb_status::timeout},
      {LIBUSB_ERROR_PIPE, usb_status::stall},
      {LIBUSB_ERROR_NO_DEVICE, usb_status::no_device},
      {LIBUSB_ERROR_ACCESS, usb_status::error},
      {LIBUSB_ERROR_BUSY, usb_status::error},
      {LIBUSB_ERROR_IO, usb_status::error},
      {LIBUSB_ERROR_OVERFLOW, usb_status::error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(libusb_status_of(c.result), c.status);
  }
}

TEST(LibusbBus, TimedOutTransferReportsWhatMoved) {
  fake_libusb fake;
  fake.devices = {board_at(1, {1}, 5)};
  fake.bulk_result = LIBUSB_ERROR_TIMEOUT;
  fake.bulk_short_by = 64;
  libusb_bus bus(fake.calls());
  const std::uint32_t id = listed(bus)[0].id;
  ASSERT_EQ(bus.open_device(id), usb_status::ok);
  std::array<std::uint8_t, 192> data{};
  std::uint32_t actual = 0;
  EXPECT_EQ(bus.data_transfer(id, 0x02, data.data(), data.size(), 64, &actual, 60000),
            usb_status::timeout);
  EXPECT_EQ(actual, 128u);
  bus.close_device(id);
  EXPECT_EQ(bus.data_transfer(id, 0x02, data.data(), data.size(), 64, &actual, 60000),
            usb_status::no_device);
}

// One run of every driver operation, and the libusb calls it makes: the
// driver's descriptor reads and configuration on open, 0xA0 writes for the
// CPU control register and the image, the string request, bulk transfers on
// the pipes' endpoints (the interface claimed first), and the close.
TEST_F(LibusbStack, EachDriverOperationBecomesItsLibusbCalls) {
  fake_.devices = {board_at(1, {2}, 5)};
  use_bus();
  ASSERT_EQ(open_device(0, &device_handle), 0);
  ASSERT_EQ(cpu_halt(&device_handle), 0);
  std::vector<unsigned char> image(4096);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 7);
  ASSERT_EQ(download_image(&device_handle, image.data(), 4096), 0);
  ASSERT_EQ(cpu_run(&device_handle), 0);
  char text[128] = {};
  ASSERT_EQ(read_string_descriptor(&device_handle, 1, text), 0);
  EXPECT_STREQ(text, "WRFW");
  std::vector<unsigned char> stream(128, 0x5A);
  ASSERT_EQ(bulk_write(&device_handle, 1, stream.data(), 128), 0);
  fake_.bulk_in.push_back(std::vector<std::uint8_t>(64, 1));
  std::vector<unsigned char> status(64);
  EXPECT_EQ(bulk_read(&device_handle, 7, status.data(), 64), 64);
  EXPECT_EQ(close_device(&device_handle), 0);

  // The driver's time-outs reach libusb unchanged.
  const std::string control_time = " t" + std::to_string(ezusb_control_timeout_ms);
  const std::string data_time = " t" + std::to_string(ezusb_data_timeout_ms);
  const std::vector<std::string> expected{
      "open 1-2",
      "control 80 06 0200 0000 9" + control_time,
      "control 80 06 0200 0000 116" + control_time,
      "set_configuration 1",
      "control 40 a0 7f92 0000 1" + control_time,
      "control 40 a0 0000 0000 1024" + control_time,
      "control 40 a0 0400 0000 1024" + control_time,
      "control 40 a0 0800 0000 1024" + control_time,
      "control 40 a0 0c00 0000 1024" + control_time,
      "control 40 a0 7f92 0000 1" + control_time,
      "control 80 06 0301 001b 130" + control_time,
      "claim 0",
      "bulk 02 128" + data_time,
      "bulk 81 64" + data_time,
      "release 0",
      "close 1-2",
  };
  EXPECT_EQ(fake_.log, expected);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), fake_.ram.begin()));
  EXPECT_EQ(fake_.ram[0x7F92], 0);
  EXPECT_EQ(fake_.bulk_out, stream);
  EXPECT_EQ(fake_.open_handles, 0);
}

// A kernel driver bound to the interface is moved aside before the
// configuration is selected, and given the interface back at the close.
TEST_F(LibusbStack, KernelDriverIsDetachedAndGivenBack) {
  fake_.devices = {board_at(1, {2}, 5)};
  fake_.devices[0].kernel_driver = true;
  use_bus();
  ASSERT_EQ(open_device(0, &device_handle), 0);
  std::vector<unsigned char> stream(64);
  ASSERT_EQ(bulk_write(&device_handle, 1, stream.data(), 64), 0);
  close_device(&device_handle);
  const std::vector<std::string> expected{"detach 0", "set_configuration 1", "claim 0", "release 0",
                                          "attach 0"};
  std::vector<std::string> interface_lines;
  for (const auto& line : fake_.log) {
    if (line.rfind("control", 0) != 0 && line.rfind("open", 0) != 0 && line.rfind("bulk", 0) != 0 &&
        line.rfind("close", 0) != 0)
      interface_lines.push_back(line);
  }
  EXPECT_EQ(interface_lines, expected);
  EXPECT_TRUE(fake_.devices[0].kernel_driver);
}

// Errors stay the system's: an open that libusb refuses (no permission)
// prints nothing, the three state-changing operations print their own line.
TEST_F(LibusbStack, OpenFailsSilentlyWhenLibusbRefuses) {
  fake_.devices = {board_at(1, {2}, 5)};
  fake_.open_result = LIBUSB_ERROR_ACCESS;
  use_bus();
  testing::internal::CaptureStdout();
  EXPECT_EQ(open_device(0, &device_handle), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(fake_.open_handles, 0);
}

TEST_F(LibusbStack, StateChangingOperationsPrintTheirMessagesOnTransferErrors) {
  fake_.devices = {board_at(1, {2}, 5)};
  use_bus();
  ASSERT_EQ(open_device(0, &device_handle), 0);
  fake_.control_result = LIBUSB_ERROR_IO;
  unsigned char image[4096] = {};
  testing::internal::CaptureStdout();
  EXPECT_EQ(cpu_halt(&device_handle), -1);
  EXPECT_EQ(download_image(&device_handle, image, sizeof image), -1);
  EXPECT_EQ(cpu_run(&device_handle), -1);
  char text[128] = "kept";
  EXPECT_EQ(read_string_descriptor(&device_handle, 1, text), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "i8051 halt err.\nusb dwnload err.\ni8051 run err.\n");
  EXPECT_STREQ(text, "kept");
}

// Another program holding the interface: the stream cannot go out, the
// transfer fails without a message of its own, and nothing is released
// that was never claimed.
TEST_F(LibusbStack, InterfaceHeldElsewhereFailsTheTransferSilently) {
  fake_.devices = {board_at(1, {2}, 5)};
  fake_.claim_result = LIBUSB_ERROR_BUSY;
  use_bus();
  ASSERT_EQ(open_device(0, &device_handle), 0);
  std::vector<unsigned char> stream(64);
  testing::internal::CaptureStdout();
  EXPECT_EQ(bulk_write(&device_handle, 1, stream.data(), 64), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  close_device(&device_handle);
  EXPECT_TRUE(fake_.lines_of("bulk").empty());
  EXPECT_TRUE(fake_.lines_of("release").empty());
  EXPECT_EQ(fake_.open_handles, 0);
}

// The whole bootstrap against a board that drops off the bus when its CPU
// starts and is back, at the same port under a new address, after two
// waits: the first reopen finds nothing, the second opens the new device.
TEST_F(LibusbStack, BootstrapReopensTheRenumeratedBoard) {
  fake_.devices = {board_at(1, {2}, 5)};
  fake_.devices[0].sleeps_until_back = 2;
  use_bus();
  std::vector<unsigned char> image(4096, 0x02);
  ASSERT_EQ(ensure_firmware(0, &device_handle, image.data(), "WRFW", "XXXX"), 0);
  // The first look once the old instance has gone, then a poll every 100 ms.
  EXPECT_EQ(fake_.lines_of("sleep"), (std::vector<std::string>{"sleep 1520", "sleep 100"}));
  EXPECT_EQ(fake_.lines_of("open"), (std::vector<std::string>{"open 1-2", "open 1-2"}));
  ASSERT_EQ(fake_.devices.size(), 1u);
  EXPECT_EQ(fake_.devices[0].address, 6);
  std::vector<unsigned char> stream(64, 0x11);
  EXPECT_EQ(bulk_write(&device_handle, 1, stream.data(), 64), 0);
  EXPECT_EQ(fake_.bulk_out, stream);
  close_device(&device_handle);
  EXPECT_EQ(fake_.open_handles, 0);
}

}  // namespace
