// Bulk endpoints 1-7 at the register level: arming by byte counts, NAK while
// not armed, stall, valid bits, pairing and data toggles.
#include "controller_fixture.h"

namespace {

using namespace an21xx;
using an21xx_test::Bytes;
using an21xx_test::ControllerTest;

// Each test starts from a renumerated, reset device at address 0 with endpoints 1-7 marked valid
// in both directions (0xFE sets bits 1 to 7). A NAK or stall seen later therefore comes from the
// arming or stall bits, not from an invalid endpoint.
struct Bulk : ControllerTest {
  void SetUp() override {
    renumerate_and_reset();
    xw(reg::IN07VAL, 0xFE);
    xw(reg::OUT07VAL, 0xFE);
  }
  // Bytes count up from `first` and wrap through the uint8_t cast, so packet(3, 0xFE) is FE FF 00.
  // One byte then tells which packet landed in a buffer: packet(10, 0x80) holds 0x81 at index 1.
  Bytes packet(size_t n, uint8_t first) {
    Bytes p(n);
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(first + i);
    return p;
  }
};

// Any write to OUT4BC arms the endpoint and sets BSY. An accepted packet clears BSY, leaves its
// length in OUT4BC and its data at OUT4BUF, and sets bit 4 of OUT07IRQ. The counter ends at 2
// because the two NAKed packets are not counted.
TEST_F(Bulk, OutAcceptsOnePacketPerByteCountWrite) {
  Bytes p = packet(40, 0x10);
  EXPECT_EQ(out(4, p), Handshake::nak);
  xw(reg::OUT4BC, 0);
  EXPECT_TRUE(xr(reg::OUT4CS) & bits::EPCS_BSY);
  ASSERT_EQ(out(4, p), Handshake::ack);
  EXPECT_EQ(xr(reg::OUT4BC), 40);
  EXPECT_FALSE(xr(reg::OUT4CS) & bits::EPCS_BSY);
  EXPECT_EQ(xr(reg::OUT07IRQ), 1 << 4);
  for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(xr(uint16_t(reg::OUT4BUF + i)), p[i]);
  EXPECT_EQ(out(4, packet(3, 0)), Handshake::nak);  // until re-armed
  xw(reg::OUT4BC, 0);
  EXPECT_EQ(out(4, packet(3, 0)), Handshake::ack);
  EXPECT_EQ(xr(reg::OUT4BC), 3);
  EXPECT_EQ(c.counters().out_packets, 2u);
}

// A write to IN1BC arms one packet of that many bytes from IN1BUF. Zero gives a zero-length packet
// that is still ACKed and still sets bit 1 of IN07IRQ.
TEST_F(Bulk, InSendsWhatTheByteCountArmed) {
  Bytes got;
  EXPECT_EQ(in(1, got), Handshake::nak);
  xw(reg::IN1BC, 0);
  EXPECT_TRUE(xr(reg::IN1CS) & bits::EPCS_BSY);
  ASSERT_EQ(in(1, got), Handshake::ack);
  EXPECT_TRUE(got.empty());  // zero-length packet
  EXPECT_EQ(xr(reg::IN07IRQ), 1 << 1);
  // Every position gets a distinct byte, so the last one (0xC0 ^ 63 = 0xFF) shows that all 64
  // bytes went out.
  for (int i = 0; i < 64; ++i) xw(uint16_t(reg::IN1BUF + i), uint8_t(0xC0 ^ i));
  xw(reg::IN1BC, 64);
  ASSERT_EQ(in(1, got), Handshake::ack);
  ASSERT_EQ(got.size(), 64u);
  EXPECT_EQ(got[63], 0xC0 ^ 63);
  EXPECT_FALSE(xr(reg::IN1CS) & bits::EPCS_BSY);
  EXPECT_EQ(in(1, got), Handshake::nak);
}

// The STL bit answers STALL even though both directions are armed, and each CS register controls
// only its own direction. Clearing STL lets the earlier arms go through with ACK, so a stall does
// not disarm.
TEST_F(Bulk, StallBitsStallBothDirectionsUntilCleared) {
  xw(reg::OUT2BC, 0);
  xw(reg::IN2BC, 1);
  xw(reg::OUT2CS, bits::EPCS_STL);
  xw(reg::IN2CS, bits::EPCS_STL);
  Bytes got;
  EXPECT_EQ(out(2, {1}), Handshake::stall);
  EXPECT_EQ(in(2, got), Handshake::stall);
  xw(reg::OUT2CS, 0);
  xw(reg::IN2CS, 0);
  EXPECT_EQ(out(2, {1}), Handshake::ack);
  EXPECT_EQ(in(2, got), Handshake::ack);
}

// With OUT07VAL cleared, the armed endpoint 3 gives no handshake at all, and the read back shows
// that the controller keeps bit 0 set.
TEST_F(Bulk, InvalidEndpointsDoNotAnswer) {
  xw(reg::OUT07VAL, 0x00);
  xw(reg::OUT3BC, 0);
  EXPECT_EQ(out(3, {1}), Handshake::none);
  EXPECT_EQ(xr(reg::OUT07VAL), 0x01);  // endpoint 0 is always valid
}

// Writing the BSY bit of IN5CS clears it instead of setting it. This cancels the 4-byte arm, so
// the host then sees NAK.
TEST_F(Bulk, WritingInBusyDisarms) {
  xw(reg::IN5BC, 4);
  xw(reg::IN5CS, bits::EPCS_BSY);
  EXPECT_FALSE(xr(reg::IN5CS) & bits::EPCS_BSY);
  Bytes got;
  EXPECT_EQ(in(5, got), Handshake::nak);
}

// One arm of the paired OUT2 readies both buffers, so two packets are ACKed before a NAK. The
// firmware sees them one at a time: each OUT2BC write releases the packet shown and brings up the
// next. BSY reads set only while both buffers are empty.
TEST_F(Bulk, PairedOutTakesTwoPacketsBeforeAnyRearm) {
  xw(reg::USBPAIR, bits::USBPAIR_PR2OUT);
  xw(reg::OUT2BC, 0);
  EXPECT_TRUE(xr(reg::OUT2CS) & bits::EPCS_BSY);
  ASSERT_EQ(out(2, packet(64, 0)), Handshake::ack);
  ASSERT_EQ(out(2, packet(10, 0x80)), Handshake::ack);
  EXPECT_EQ(out(2, packet(5, 0)), Handshake::nak);
  EXPECT_EQ(out(3, packet(5, 0)), Handshake::nak);  // the odd endpoint belongs to the pair
  EXPECT_EQ(xr(reg::OUT2BC), 64);                   // the firmware sees the first packet
  EXPECT_EQ(xr(reg::OUT2BUF + 1), 1);
  xw(reg::OUT2BC, 0);  // release it: the second shows
  EXPECT_EQ(xr(reg::OUT2BC), 10);
  EXPECT_EQ(xr(reg::OUT2BUF + 1), 0x81);
  EXPECT_FALSE(xr(reg::OUT2CS) & bits::EPCS_BSY);
  ASSERT_EQ(out(2, packet(7, 0x40)), Handshake::ack);  // into the freed buffer
  EXPECT_EQ(out(2, packet(7, 0x40)), Handshake::nak);
  xw(reg::OUT2BC, 0);
  EXPECT_EQ(xr(reg::OUT2BC), 7);
  xw(reg::OUT2BC, 0);
  EXPECT_TRUE(xr(reg::OUT2CS) & bits::EPCS_BSY);  // both buffers empty again
}

// The first loaded packet leaves BSY clear because the second buffer is still free, and the second
// load sets it. The host gets the packets in load order, and BSY clears as soon as the first one
// has gone.
TEST_F(Bulk, PairedInQueuesTwoPacketsBeforeBusy) {
  xw(reg::USBPAIR, bits::USBPAIR_PR2IN);
  xw(reg::IN2BUF, 0xA1);
  xw(reg::IN2BC, 1);
  EXPECT_FALSE(xr(reg::IN2CS) & bits::EPCS_BSY);
  xw(reg::IN2BUF, 0xB2);
  xw(reg::IN2BC, 1);
  EXPECT_TRUE(xr(reg::IN2CS) & bits::EPCS_BSY);
  Bytes got;
  ASSERT_EQ(in(2, got), Handshake::ack);
  EXPECT_EQ(got, Bytes{0xA1});
  EXPECT_FALSE(xr(reg::IN2CS) & bits::EPCS_BSY);
  ASSERT_EQ(in(2, got), Handshake::ack);
  EXPECT_EQ(got, Bytes{0xB2});
  EXPECT_EQ(in(2, got), Handshake::nak);
}

// After one ACKed OUT packet the OUT6 toggle is 1, and a TOGCTL read reports it in Q. R resets it
// to 0. S with IO sets the IN toggle of endpoint 6 and leaves the OUT toggle at 0. A bus reset
// clears the toggles again.
TEST_F(Bulk, TogctlReadsResetsAndSetsTheDataToggle) {
  xw(reg::OUT6BC, 0);
  ASSERT_EQ(out(6, {1}), Handshake::ack);
  EXPECT_TRUE(c.toggle(6, false));
  xw(reg::TOGCTL, 0x06);  // select OUT6
  EXPECT_EQ(xr(reg::TOGCTL), bits::TOGCTL_Q | 0x06);
  xw(reg::TOGCTL, bits::TOGCTL_R | 0x06);
  EXPECT_EQ(xr(reg::TOGCTL), 0x06);
  xw(reg::TOGCTL, bits::TOGCTL_S | bits::TOGCTL_IO | 0x06);
  EXPECT_TRUE(c.toggle(6, true));
  EXPECT_FALSE(c.toggle(6, false));
  c.bus_reset();
  EXPECT_FALSE(c.toggle(6, true));
}

// A transfer call moves the whole buffer in packets, retrying NAKs while the
// "firmware" (here the 8051 program would re-arm) catches up.
TEST_F(Bulk, TransfersSplitIntoPacketsAndTakeBusTime) {
  xw(reg::OUT1BC, 0);
  Bytes data = packet(64, 0);
  uint64_t start = c.now();
  TransferResult r = c.bulk_out(0, 1, data.data(), data.size(), 10 * kCyclesPerMs);
  EXPECT_EQ(r.handshake, Handshake::ack);
  EXPECT_EQ(r.length, 64u);
  // Bus time must be at least (13 + 64) * 4 = 308 cycles for this one 64-byte packet.
  EXPECT_GE(c.now() - start, (13u + 64u) * 4u);
  // Endpoint 1 stays unarmed after the first packet, so the call NAKs until its 2 ms limit runs
  // out and reports no bytes moved.
  r = c.bulk_out(0, 1, data.data(), data.size(), 2 * kCyclesPerMs);  // nobody re-arms
  EXPECT_EQ(r.handshake, Handshake::nak);
  EXPECT_EQ(r.length, 0u);

  for (int i = 0; i < 3; ++i) xw(uint16_t(reg::IN7BUF + i), uint8_t(i + 1));
  xw(reg::IN7BC, 3);
  Bytes in_data(64);
  // The 64-byte buffer receives only the 3 armed bytes, and the call ends on that short packet.
  r = c.bulk_in(0, 7, in_data.data(), in_data.size(), 10 * kCyclesPerMs);
  EXPECT_EQ(r.handshake, Handshake::ack);
  EXPECT_EQ(r.length, 3u);
  EXPECT_EQ(in_data[2], 3);
}

}  // namespace
