// The capture exchange against a recording bus: the order of its transfers,
// which decides whether host and player can wait on each other, and the
// captures it gathers.
#include "fake_usb_bus.h"
#include "platform/standin.h"
#include "svf/capture_stream.h"
#include "usb/capture_exchange.h"
#include "usb/driver_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kodrik;

void no_progress(upload_event) {}

std::vector<std::uint8_t> packet_of(std::size_t bytes, std::uint8_t first) {
  std::vector<std::uint8_t> packet(bytes);
  for (std::size_t i = 0; i < bytes; ++i) packet[i] = std::uint8_t(first + i);
  return packet;
}

class CaptureExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin_use_bus(&bus);
    ASSERT_EQ(0, open_device(0, &device_handle));
    bus.records.clear();
  }
  void TearDown() override { standin_use_bus(nullptr); }
  fake_usb_bus bus;
  capture_stream stream;
  unsigned char captured[capture_stream_captured_bytes] = {};
};

// Ten 50-bit reads (7 bytes each) with a one-unit wait: nine fit the 64-byte
// capture packet, so an XFLUSH goes before the tenth and one at the end.
// Stream: XSTATE (2), XSDRSIZE (5), XRUNTEST (3), nine XSDRCAP (8 each) ->
// XFLUSH at offset 82 (packet 1); XSDRCAP; XFLUSH at 91 (packet 1); XCOMPLETE
// at 92. Three transfers: 64, 64, 29 bytes.
TEST_F(CaptureExchangeTest, CapturesAreReadOnlyAfterThePacketThatPlaysTheirFlush) {
  begin_capture_stream(&stream);
  for (int i = 0; i < 10; ++i) add_data_scan(&stream, 50, 3, 1, true);
  end_capture_stream(&stream);
  ASSERT_EQ(2, stream.flush_count);
  EXPECT_EQ(82, stream.flush_offsets[0]);
  EXPECT_EQ(91, stream.flush_offsets[1]);
  ASSERT_EQ(93, stream.length);
  ASSERT_EQ(70, stream.captured);

  auto& in = bus.devices[0].in_packets;
  in.push_back(packet_of(63, 0));
  in.push_back(packet_of(7, 100));
  in.push_back(std::vector<std::uint8_t>(64, BOARD_STATUS_PASSED));
  const exchange_result result = exchange_capture_stream(stream, captured, no_progress);

  EXPECT_FALSE(result.stage.failed);
  EXPECT_TRUE(result.passed);
  // Both flushes lie in packet 1, so both reads come after packet 2 went out.
  const std::vector<std::string> expected{"out 02 64", "out 02 64", "out 02 29", "in 82 64",
                                          "in 82 64",  "in 81 64",  "close 1"};
  EXPECT_EQ(expected, bus.records);
  EXPECT_EQ(0, captured[0]);
  EXPECT_EQ(62, captured[62]);
  EXPECT_EQ(100, captured[63]);
  EXPECT_EQ(106, captured[69]);
}

// A long read puts flushes in many packets: each capture read must follow
// the packet after its flush's packet and precede the one after that.
TEST_F(CaptureExchangeTest, EachCaptureReadFallsBetweenTheTwoPacketsAfterItsFlush) {
  begin_capture_stream(&stream);
  for (int i = 0; i < 200; ++i) add_data_scan(&stream, 50, 3, 1, true);
  end_capture_stream(&stream);
  auto& in = bus.devices[0].in_packets;
  for (int left = stream.captured; left > 0; left -= 63)
    in.push_back(packet_of(left < 63 ? std::size_t(left) : 63u, 0));
  in.push_back(std::vector<std::uint8_t>(64, BOARD_STATUS_PASSED));
  const exchange_result result = exchange_capture_stream(stream, captured, no_progress);
  ASSERT_FALSE(result.stage.failed);

  int packets_sent = 0;
  int flush = 0;
  for (const std::string& record : bus.records) {
    if (record.compare(0, 3, "out") == 0) ++packets_sent;
    if (record != "in 82 64") continue;
    const int flush_packet = stream.flush_offsets[std::size_t(flush++)] / 64;
    EXPECT_EQ(flush_packet + 2, packets_sent) << "flush " << flush;
  }
  EXPECT_EQ(stream.flush_count, flush);
}

// A player without capture records never answers the capture pipe: the
// exchange stops sending at once and says so instead of waiting on every
// later packet.
TEST_F(CaptureExchangeTest, NoCaptureStopsTheExchange) {
  begin_capture_stream(&stream);
  for (int i = 0; i < 200; ++i) add_data_scan(&stream, 50, 3, 1, true);
  end_capture_stream(&stream);
  const exchange_result result = exchange_capture_stream(stream, captured, no_progress);
  EXPECT_TRUE(result.stage.failed);
  EXPECT_STREQ("The board sent back no capture.\n", result.stage.message);
  EXPECT_FALSE(result.passed);
  EXPECT_EQ(1u, bus.records_starting("in ").size());
  EXPECT_EQ("close 1", bus.records.back());
}

}  // namespace
