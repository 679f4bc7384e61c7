// The firmware bootstrap against a recording bus: when it loads, what it
// sends, how it waits for the board to come back, and where it gives up.
#include "fake_usb_bus.h"
#include "platform/standin.h"
#include "usb/driver_ops.h"
#include "usb/firmware_bootstrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kodrik;

class BootstrapTest : public ::testing::Test {
 protected:
  BootstrapTest() {
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 3);
  }
  void SetUp() override { standin_use_bus(&bus); }
  void TearDown() override { standin_use_bus(nullptr); }
  // A fresh bus, and a fresh driver model on it.
  void new_bus() {
    bus = fake_usb_bus{};
    standin_use_bus(&bus);
  }
  int run() {
    testing::internal::CaptureStdout();
    const int result = ensure_firmware(0, &handle, image.data(), "WRFW", "XXXX");
    printed = testing::internal::GetCapturedStdout();
    return result;
  }
  std::size_t loads() const { return bus.records_starting("control 40 a0").size(); }
  std::size_t waits() const { return bus.records_starting("wait").size(); }

  fake_usb_bus bus;
  std::vector<unsigned char> image = std::vector<unsigned char>(4096);
  HANDLE handle = nullptr;
  std::string printed;
};

TEST_F(BootstrapTest, NoBoardFailsAfterTheFirstOpen) {
  bus.devices.clear();
  EXPECT_EQ(-1, run());
  EXPECT_TRUE(bus.records.empty());
  EXPECT_EQ("", printed);
}

// Both strings are read before either is compared: a string 1 that already
// differs does not start a load when string 2 cannot be read.
TEST_F(BootstrapTest, UnreadableStringFailsWithoutLoading) {
  struct unreadable_case {
    int missing;
    const char* string1;
  };
  for (const auto& c :
       {unreadable_case{1, "WRFW"}, unreadable_case{2, "WRFW"}, unreadable_case{2, "ABCD"}}) {
    new_bus();
    bus.devices[0].strings[1] = string_descriptor(c.string1);
    bus.devices[0].strings.erase(c.missing);
    EXPECT_EQ(-1, run()) << "string " << c.missing << " missing, string 1 " << c.string1;
    EXPECT_EQ(0u, loads()) << "string " << c.missing << " missing, string 1 " << c.string1;
    EXPECT_EQ("", printed);
  }
}

TEST_F(BootstrapTest, ExpectedFirmwareIsKeptWithoutLoadOrWait) {
  bus.devices[0].strings = {{1, string_descriptor("WRFW")}, {2, string_descriptor("XXXX")}};
  ASSERT_EQ(0, open_device(0, &handle));
  const HANDLE first_open = handle;
  close_device(&handle);
  bus.records.clear();
  EXPECT_EQ(0, run());
  EXPECT_EQ(first_open, handle);
  EXPECT_EQ(0u, loads());
  EXPECT_EQ(0u, waits());
}

TEST_F(BootstrapTest, OtherFirmwareIsReplacedAndTheBoardReopened) {
  EXPECT_EQ(0, run());
  const auto cpu = bus.records_starting("control 40 a0 7f92");
  const std::vector<std::string> halt_then_run{"control 40 a0 7f92 0000 0001 01",
                                               "control 40 a0 7f92 0000 0001 00"};
  EXPECT_EQ(halt_then_run, cpu);
  EXPECT_EQ(6u, loads());  // halt, four pieces of the image, run
  EXPECT_TRUE(std::equal(image.begin(), image.end(), bus.ram.begin()));
  // Strings 1 and 2 are read once, before the load, and not after the reopen.
  EXPECT_EQ(2u, bus.records_starting("control 80 06 03").size());
  // Nothing is opened until the old instance has surely left the bus.
  const std::vector<std::string> tail{"close 1", "wait 1520", "open 2"};
  const auto close_at = std::find(bus.records.begin(), bus.records.end(), "close 1");
  ASSERT_NE(bus.records.end(), close_at);
  EXPECT_EQ(tail, std::vector<std::string>(close_at, close_at + 3));
  EXPECT_EQ("", printed);
}

TEST_F(BootstrapTest, StringsMustMatchExactly) {
  for (const char* first : {"wrfw", "WRFWX", "WRF", ""}) {
    new_bus();
    bus.devices[0].strings = {{1, string_descriptor(first)}, {2, string_descriptor("XXXX")}};
    EXPECT_EQ(0, run()) << first;
    EXPECT_EQ(6u, loads()) << first;
  }
}

TEST_F(BootstrapTest, RefusedHaltStopsBeforeTheDownload) {
  bus.devices[0].refused_cpucs = {1};
  EXPECT_EQ(-1, run());
  EXPECT_EQ("i8051 halt err.\n", printed);
  EXPECT_EQ(1u, loads());
  EXPECT_EQ(0u, waits());
}

TEST_F(BootstrapTest, RefusedDownloadOrRunStopsThere) {
  bus.devices[0].refuse_download = true;
  EXPECT_EQ(-1, run());
  EXPECT_EQ("usb dwnload err.\n", printed);
  EXPECT_EQ(2u, loads());  // halt, first piece

  new_bus();
  bus.devices[0].refused_cpucs = {0};
  EXPECT_EQ(-1, run());
  EXPECT_EQ("i8051 run err.\n", printed);
  EXPECT_EQ(0u, waits());
}

// The first look after the detach, then one every 100 ms.
TEST_F(BootstrapTest, BoardThatTakesThreeAttemptsIsWaitedFor) {
  bus.devices[0].waits_until_back = 3;
  EXPECT_EQ(0, run());
  const std::vector<std::string> polls{"wait 1520", "wait 100", "wait 100"};
  EXPECT_EQ(polls, bus.records_starting("wait"));
  EXPECT_EQ(2u, bus.records_starting("open").size());  // the failed attempts find no device
}

TEST_F(BootstrapTest, BoardThatNeverComesBackIsGivenUpAfterThirtySeconds) {
  bus.devices[0].waits_until_back = -1;
  EXPECT_EQ(-1, run());
  unsigned waited_ms = 0;
  for (const std::string& wait : bus.records_starting("wait"))
    waited_ms += unsigned(std::stoul(wait.substr(5)));
  // 1,520 ms, then 100 ms at a time until 30 s have passed: 285 more waits.
  EXPECT_EQ(1520u + 285u * 100u, waited_ms);
  EXPECT_EQ(1u + 285u, waits());
  EXPECT_EQ("", printed);
}

}  // namespace
