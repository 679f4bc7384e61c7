// The firmware's USB identity on the virtual board: re-enumeration, the
// descriptors byte for byte, the standard requests and their stalls, and the
// OUT endpoints that carry nothing.
#include <gtest/gtest.h>

#include <vector>

#include "started_board.h"

namespace {

using an21xx::Handshake;
using Bytes = std::vector<uint8_t>;

class UsbIdentity : public StartedBoard {
 protected:
  an21xx::TransferResult request(uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                                 uint16_t length, uint8_t* data = nullptr) {
    const usb_setup_packet s = usb_setup(type, request, value, index, length);
    return host_.control(s, data);
  }
};

TEST(UsbReEnumeration, BoardLeavesTheBusAndComesBackAsTheFirmwareDevice) {
  vboard::Board board;
  board.boot_firmware();
  const uint32_t before = board.controller().connections();
  vboard::run_ms(board, 100);
  EXPECT_FALSE(board.controller().attached()) << "the firmware drops off the bus first";
  vboard::Host host(board);
  ASSERT_TRUE(host.enumerate());
  EXPECT_GT(board.controller().connections(), before);
  EXPECT_TRUE(board.controller().renumerated());

  Bytes device;
  ASSERT_EQ(host.get_descriptor(1, 0, 64, device), Handshake::ack);
  ASSERT_EQ(device.size(), 18u);
  EXPECT_EQ(device[8] | device[9] << 8, 0x0547);
  EXPECT_EQ(device[10] | device[11] << 8, 0x1002);

  // Enumerated once, it stays: no second disconnect.
  const uint32_t connections = board.controller().connections();
  vboard::run_ms(board, 5000);
  EXPECT_TRUE(board.controller().attached());
  EXPECT_EQ(board.controller().connections(), connections);
}

// The firmware stays off the bus for about 1.5 s of board time: long enough
// for the host to see the board go, short enough for it to be back within
// one of the host's 2 s waits.
TEST(UsbReEnumeration, BoardStaysOffTheBusForAboutOneAndAHalfSeconds) {
  vboard::Board board;
  board.boot_firmware();
  an21xx::Controller& controller = board.controller();
  ASSERT_TRUE(
      controller.run_until([&] { return !controller.attached(); }, an21xx::kCyclesPerSecond));
  const uint64_t left = controller.now();
  ASSERT_TRUE(
      controller.run_until([&] { return controller.attached(); }, 3 * an21xx::kCyclesPerSecond));
  const double off_seconds = double(controller.now() - left) / an21xx::kCyclesPerSecond;
  EXPECT_GE(off_seconds, 1.4);
  EXPECT_LE(off_seconds, 1.6);
}

TEST_F(UsbIdentity, DescriptorsByteForByte) {
  const Bytes device = {18,   1,    0x00, 0x01, 0,    0, 0, 64, 0x47,
                        0x05, 0x02, 0x10, 0x01, 0x00, 1, 2, 0,  1};
  Bytes configuration = {9, 2, 116, 0, 1,  1,    0, 0xA0, 0xFA,  // configuration
                         9, 4, 0,   0, 14, 0xFF, 0, 0,    0};    // interface
  const uint8_t endpoints[14] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87};
  for (uint8_t address : endpoints) {
    const bool status = address == 0x81;
    const Bytes ep = {7, 5, address, uint8_t(status ? 3 : 2), 64, 0, uint8_t(status ? 1 : 0)};
    configuration.insert(configuration.end(), ep.begin(), ep.end());
  }
  ASSERT_EQ(configuration.size(), 116u);

  struct Case {
    uint8_t type, index;
    uint16_t length;
    Bytes expected;
  };
  const Case cases[] = {
      {1, 0, 64, device},
      {1, 0, 8, Bytes(device.begin(), device.begin() + 8)},
      {2, 0, 255, configuration},
      {2, 0, 9, Bytes(configuration.begin(), configuration.begin() + 9)},
      {3, 0, 255, {4, 3, 0x09, 0x04}},
      {3, 1, 255, {10, 3, 'W', 0, 'R', 0, 'F', 0, 'W', 0}},
      {3, 2, 255, {10, 3, 'V', 0, '1', 0, '0', 0, '0', 0}},
      {3, 2, 2, {10, 3}},
      {3, 1, 5, {10, 3, 'W', 0, 'R'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "type " << int(c.type) << " index " << int(c.index) << " length " << c.length);
    Bytes got;
    ASSERT_EQ(host_.get_descriptor(c.type, c.index, c.length, got), Handshake::ack);
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(UsbIdentity, UnsupportedRequestsStallAndTheNextRequestIsAnswered) {
  struct Case {
    const char* what;
    uint8_t type, request;
    uint16_t value, index, length;
  };
  const Case cases[] = {
      {"string 3", 0x80, 6, 0x0303, 0, 255},
      {"string 200", 0x80, 6, 0x03C8, 0, 255},
      {"configuration index 1", 0x80, 6, 0x0201, 0, 255},
      {"descriptor type 4", 0x80, 6, 0x0400, 0, 255},
      {"vendor request 0xB0", 0xC0, 0xB0, 0, 0, 8},
      {"class request", 0x21, 0x01, 0, 0, 0},
      {"GET_STATUS other recipient", 0x83, 0, 0, 0, 2},
      {"SET_FEATURE device feature 2", 0x00, 3, 2, 0, 0},
      {"CLEAR_FEATURE endpoint feature 1", 0x02, 1, 1, 0x02, 0},
      {"GET_STATUS endpoint 9", 0x82, 0, 0, 0x09, 2},
      {"SYNCH_FRAME", 0x82, 12, 0, 0x81, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes data(c.length);
    EXPECT_EQ(request(c.type, c.request, c.value, c.index, c.length, data.data()).handshake,
              Handshake::stall);
    Bytes device;
    EXPECT_EQ(host_.get_descriptor(1, 0, 18, device), Handshake::ack);
    EXPECT_EQ(device.size(), 18u);
  }
}

// A host that gives up on a string descriptor before reading it sends the
// next SETUP while the firmware still waits to hand the string over. That
// next request is the one endpoint 0 now answers: an unsupported request
// with no data stage must stall its status stage, not be acknowledged on
// behalf of the abandoned one.
TEST_F(UsbIdentity, UnsupportedRequestAfterAnAbandonedStringStalls) {
  an21xx::Controller& controller = board_.controller();
  const usb_setup_packet string_1 = usb_setup(0x80, 6, 0x0301, 0, 255);
  ASSERT_EQ(controller.setup_transaction(host_.address(), string_1), Handshake::ack);
  vboard::run_ms(board_, 5);  // the string is in IN0BUF, its IN never comes

  const usb_setup_packet class_request = usb_setup(0x21, 0x01, 0, 0, 0);
  ASSERT_EQ(controller.setup_transaction(host_.address(), class_request), Handshake::ack);
  // The status stage of a request without data is an empty IN, tried at
  // once and again at the pace of the bus, as a host controller does.
  Handshake status = Handshake::nak;
  for (int tries = 0; tries < 100000 && status == Handshake::nak; ++tries) {
    uint8_t packet[64];
    size_t length = 0;
    status = controller.in_transaction(host_.address(), 0, packet, length);
  }
  EXPECT_EQ(status, Handshake::stall);

  // Endpoint 0 goes on answering.
  Bytes device;
  EXPECT_EQ(host_.get_descriptor(1, 0, 18, device), Handshake::ack);
  EXPECT_EQ(device.size(), 18u);
}

TEST_F(UsbIdentity, ConfigurationAndInterfaceAreEchoedAndResetNothing) {
  uint8_t value = 0xEE;
  ASSERT_EQ(request(0x80, 8, 0, 0, 1, &value).handshake, Handshake::ack);
  EXPECT_EQ(value, 1) << "configured by the host at enumeration";
  for (uint16_t v : {0, 7, 1}) {
    ASSERT_EQ(request(0x00, 9, v, 0, 0).handshake, Handshake::ack);
    ASSERT_EQ(request(0x80, 8, 0, 0, 1, &value).handshake, Handshake::ack);
    EXPECT_EQ(value, v);
  }
  ASSERT_EQ(request(0x01, 11, 3, 0, 0).handshake, Handshake::ack);
  ASSERT_EQ(request(0x81, 10, 0, 0, 1, &value).handshake, Handshake::ack);
  EXPECT_EQ(value, 3);
  EXPECT_TRUE(board_.controller().attached());
}

TEST_F(UsbIdentity, StatusAndFeatures) {
  uint8_t status[2] = {0xEE, 0xEE};
  ASSERT_EQ(request(0x80, 0, 0, 0, 2, status).handshake, Handshake::ack);
  EXPECT_EQ(status[0], 2) << "remote wakeup on, bus-powered";
  EXPECT_EQ(status[1], 0);
  ASSERT_EQ(request(0x00, 1, 1, 0, 0).handshake, Handshake::ack);  // CLEAR_FEATURE wakeup
  ASSERT_EQ(request(0x80, 0, 0, 0, 2, status).handshake, Handshake::ack);
  EXPECT_EQ(status[0], 0);
  ASSERT_EQ(request(0x81, 0, 0, 0, 2, status).handshake, Handshake::ack);
  EXPECT_EQ(status[0], 0) << "interface";

  // One packet each way (a stream of XCOMPLETE alone and its status) leaves
  // both pipes' data toggles at DATA1.
  ASSERT_TRUE(host_.send_stream({0x00}, 0));
  ASSERT_EQ(host_.read_status(), 1);
  ASSERT_TRUE(board_.controller().toggle(2, false));
  ASSERT_TRUE(board_.controller().toggle(1, true));

  // Halting EP2 OUT: its status shows it and the host's packets stall until
  // CLEAR_FEATURE, which also puts the data toggle back to DATA0.
  ASSERT_EQ(request(0x02, 3, 0, 0x02, 0).handshake, Handshake::ack);
  ASSERT_EQ(request(0x82, 0, 0, 0x02, 2, status).handshake, Handshake::ack);
  EXPECT_EQ(status[0], 1);
  const uint8_t packet[64] = {};
  EXPECT_EQ(host_.send_packet(2, packet, 64), Handshake::stall);
  ASSERT_EQ(request(0x02, 1, 0, 0x02, 0).handshake, Handshake::ack);
  ASSERT_EQ(request(0x82, 0, 0, 0x02, 2, status).handshake, Handshake::ack);
  EXPECT_EQ(status[0], 0);
  EXPECT_FALSE(board_.controller().toggle(2, false)) << "EP2 OUT back to DATA0";
  // The same for EP1 IN: its toggle is kept apart from EP1 OUT's.
  ASSERT_EQ(request(0x02, 3, 0, 0x81, 0).handshake, Handshake::ack);
  ASSERT_EQ(request(0x02, 1, 0, 0x81, 0).handshake, Handshake::ack);
  EXPECT_FALSE(board_.controller().toggle(1, true)) << "EP1 IN back to DATA0";
  // Recipient "other" features are accepted without effect.
  EXPECT_EQ(request(0x03, 3, 0, 0, 0).handshake, Handshake::ack);
}

// SET_FEATURE(ENDPOINT_HALT) halts the endpoint that wIndex names and no
// other: an IN endpoint answers the host's IN token with STALL, the others
// NAK (nothing to send); an OUT endpoint shows it in its OUTnCS stall bit.
// CLEAR_FEATURE lets every one answer again.
TEST_F(UsbIdentity, HaltReachesTheAddressedEndpointOnly) {
  auto in_stalls = [&](int ep) {
    uint8_t data[64];
    size_t length = 0;
    return board_.controller().in_transaction(host_.address(), ep, data, length) ==
           Handshake::stall;
  };
  auto out_stalls = [&](int ep) { return (board_.controller().peek(0x7FC4 + 2 * ep) & 1) != 0; };
  const uint8_t addresses[] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
                               0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  for (uint8_t address : addresses) {
    SCOPED_TRACE(testing::Message() << "halt 0x" << std::hex << int(address));
    ASSERT_EQ(request(0x02, 3, 0, address, 0).handshake, Handshake::ack);
    for (int ep = 1; ep <= 7; ++ep) {
      EXPECT_EQ(in_stalls(ep), address == (0x80 | ep)) << "IN " << ep;
      EXPECT_EQ(out_stalls(ep), address == ep) << "OUT " << ep;
    }
    ASSERT_EQ(request(0x02, 1, 0, address, 0).handshake, Handshake::ack);
    for (int ep = 1; ep <= 7; ++ep) {
      EXPECT_FALSE(in_stalls(ep)) << "IN " << ep << " after CLEAR_FEATURE";
      EXPECT_FALSE(out_stalls(ep)) << "OUT " << ep << " after CLEAR_FEATURE";
    }
  }
}

// wLength is 16 bits: a request for 256 bytes or more gets the whole answer,
// not one cut to wLength's low byte.
TEST_F(UsbIdentity, RequestLengthsOf256OrMoreAreNotCutToTheirLowByte) {
  struct Case {
    const char* what;
    uint8_t type, request;
    uint16_t value, length;
    uint32_t answered;
  };
  const Case cases[] = {
      {"GET_STATUS device, 256", 0x80, 0, 0, 0x0100, 2},
      {"GET_CONFIGURATION, 256", 0x80, 8, 0, 0x0100, 1},
      {"GET_INTERFACE, 0x0100", 0x81, 10, 0, 0x0100, 1},
      {"manufacturer string, 256", 0x80, 6, 0x0301, 0x0100, 10},
      {"manufacturer string, 0x0105", 0x80, 6, 0x0301, 0x0105, 10},
      {"language string, 0x0201", 0x80, 6, 0x0300, 0x0201, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes data(c.length);
    const an21xx::TransferResult result =
        request(c.type, c.request, c.value, 0, c.length, data.data());
    EXPECT_EQ(result.handshake, Handshake::ack);
    EXPECT_EQ(result.length, c.answered);
  }
}

TEST_F(UsbIdentity, SuspendIdlesTheCpuAndResumeOrTheWakeupPinBringsItBack) {
  board_.controller().suspend_bus();
  vboard::run_ms(board_, 50);
  EXPECT_TRUE(board_.controller().cpu().idle()) << "the 8051 idles while the bus sleeps";
  board_.controller().resume_bus();
  EXPECT_FALSE(board_.controller().cpu().idle());
  Bytes device;
  EXPECT_EQ(host_.get_descriptor(1, 0, 18, device), Handshake::ack);

  // Woken by its pin with remote wakeup allowed, the firmware signals resume.
  board_.controller().suspend_bus();
  vboard::run_ms(board_, 5);
  board_.controller().wakeup_pin();
  bool signalled = false;
  for (int ms = 0; ms < 40 && !signalled; ++ms) {
    vboard::run_ms(board_, 1);
    signalled = (board_.controller().peek(0x7FD6) & 0x01) != 0;  // USBCS.SIGRSUME
  }
  EXPECT_TRUE(signalled);
  board_.controller().resume_bus();
  ASSERT_TRUE(host_.send_stream({0x07, 0x00, 0x04, 0x00, 0x00, 0x00}));
  EXPECT_EQ(host_.read_status(), 1) << "the player is untouched by the suspend";
}

TEST_F(UsbIdentity, WakeupPinWithRemoteWakeupOffLeavesTheCpuIdleAndTheBusQuiet) {
  ASSERT_EQ(request(0x00, 1, 1, 0, 0).handshake, Handshake::ack);  // CLEAR_FEATURE wakeup
  board_.controller().suspend_bus();
  vboard::run_ms(board_, 5);
  board_.controller().wakeup_pin();
  for (int ms = 0; ms < 40; ++ms) {
    vboard::run_ms(board_, 1);
    ASSERT_EQ(board_.controller().peek(0x7FD6) & 0x01, 0) << "no resume signalling at " << ms;
  }
  EXPECT_TRUE(board_.controller().cpu().idle()) << "back to idle after the pin";
  board_.controller().resume_bus();
  ASSERT_EQ(request(0x00, 3, 1, 0, 0).handshake, Handshake::ack);  // SET_FEATURE wakeup
  uint8_t status[2] = {0xEE, 0xEE};
  ASSERT_EQ(request(0x80, 0, 0, 0, 2, status).handshake, Handshake::ack);
  EXPECT_EQ(status[0], 2);
}

// A bus reset in the middle of a stream re-arms the OUT endpoints only: the
// configuration value and the player's state stay. The player has taken the
// first packet and waits for the second before its next record, so the
// failing check in that first packet runs only after the reset.
TEST_F(UsbIdentity, BusResetMidStreamKeepsConfigurationAndPlayerState) {
  ASSERT_EQ(request(0x00, 9, 5, 0, 0).handshake, Handshake::ack);
  std::vector<uint8_t> stream = {0x07, 0x00, 0x04, 0x00, 0x00,                           // R 0, W 0
                                 0x02, 0x08, 0xFE,                                       // IDCODE
                                 0x08, 0x00, 0x00, 0x00, 0x20,                           // 32 bits
                                 0x01, 0xFF, 0xFF, 0xFF, 0xFF,                           // mask
                                 0x09, 0,    0,    0,    0,    0x01, 0x02, 0x03, 0x04};  // fails
  stream.resize(64, 0x05);
  stream.insert(stream.end(), {0x02, 0x08, 0xFF, 0x00});
  ASSERT_EQ(host_.send_packet(2, stream.data(), 64), Handshake::ack);
  vboard::run_ms(board_, 20);

  board_.controller().bus_reset();
  const usb_setup_packet set_address = usb_setup(0x00, 5, host_.address());
  ASSERT_EQ(board_.controller().control_transfer(0, set_address, nullptr, 6000000).handshake,
            Handshake::ack);
  uint8_t value = 0;
  ASSERT_EQ(request(0x80, 8, 0, 0, 1, &value).handshake, Handshake::ack);
  EXPECT_EQ(value, 5);

  ASSERT_TRUE(host_.send_stream({stream.begin() + 64, stream.end()}));
  EXPECT_EQ(host_.read_status(), 2) << "the packet taken before the reset is still played";
}

TEST_F(UsbIdentity, PacketsToUnusedOutEndpointsAreDroppedAndTheStreamGoesOn) {
  // The stream's first packet (opening records and a scan) arrives between
  // packets sent to every other OUT endpoint; then the end record.
  const std::vector<uint8_t> stream = {0x07, 0x08, 0x04, 0x00, 0x00, 0x02, 0x08, 0xFF, 0x00};
  uint8_t junk[64];
  for (int i = 0; i < 64; ++i) junk[i] = uint8_t(0x55 + i);
  for (int ep : {1, 4, 5, 6, 7, 1, 4, 5, 6, 7})
    EXPECT_EQ(host_.send_packet(ep, junk, 64), Handshake::ack) << "endpoint " << ep;
  ASSERT_TRUE(host_.send_stream(stream));
  for (int ep : {1, 4, 5, 6, 7})
    EXPECT_EQ(host_.send_packet(ep, junk, 64), Handshake::ack) << "endpoint " << ep;
  EXPECT_EQ(host_.read_status(), 1);
  EXPECT_EQ(board_.figures().instruction_scans, 1u);
}

}  // namespace
