// The capture records on the virtual board: XSIRCAP and XSDRCAP gather what
// the chip shifts out, XFLUSH sends it on EP2 IN; the packet's limit, the
// failure flag, operands too long, and a flush that waits for the host.
#include <gtest/gtest.h>

#include <vector>

#include "chip.h"
#include "started_board.h"

namespace {

using an21xx::Handshake;
using Bytes = std::vector<uint8_t>;
using xc9572xl::TapState;

// The XC9572XL's IDCODE (version 5, part 0x9604, Xilinx), first byte most
// significant as the stream writes its operands.
const Bytes kIdcodeBytes = {0x59, 0x60, 0x40, 0x93};
// The instruction register captures 000 isp rp wp 01.
constexpr uint8_t kIrCapture = 0x01;

class PlayerCapture : public StartedBoard {
 protected:
  Bytes read_capture() {
    Bytes packet;
    EXPECT_EQ(host_.read_capture(packet), Handshake::ack);
    return packet;
  }
  // One stream packet: the records, then unknown opcodes, which the player
  // passes over, to the packet's end.
  void send_part(stream_builder part) {
    ASSERT_LE(part.size(), size_t(BYTECODE_PACKET_BYTES));
    part.pad_to(BYTECODE_PACKET_BYTES);
    ASSERT_EQ(host_.send_packet(USB_ENDPOINT_NUMBER(BOARD_STREAM_ENDPOINT), part.data().data(),
                                part.size()),
              Handshake::ack);
  }
  uint64_t data_scans() const { return board_.figures().data_scans; }
  uint64_t instruction_scans() const { return board_.figures().instruction_scans; }
};

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct ProtectCase {
  const char* what;
  bool write_protect, read_protect;
  uint8_t ir_capture;
};

class PlayerCaptureIdcode : public PlayerCapture,
                            public ::testing::WithParamInterface<ProtectCase> {};

TEST_P(PlayerCaptureIdcode, InstructionCaptureAndIdcodeComeBackInOnePacket) {
  board_.chip().set_protect_fuses(GetParam().write_protect, GetParam().read_protect);
  stream_builder s;
  s.sircap(8, {kIdcode}).sdrsize(32).sdrcap({0, 0, 0, 0}).flush().complete();
  ASSERT_TRUE(host_.send_stream(s.data()));
  EXPECT_EQ(read_capture(), joined({{GetParam().ir_capture}, kIdcodeBytes})) << GetParam().what;
  EXPECT_EQ(host_.read_status(), 1);
  EXPECT_EQ(board_.chip().instruction(), kIdcode);
  EXPECT_EQ(board_.chip().tap_state(), TapState::run_test_idle);
}

INSTANTIATE_TEST_SUITE_P(Chips, PlayerCaptureIdcode,
                         ::testing::Values(ProtectCase{"unprotected", false, false, 0x01},
                                           ProtectCase{"write-protected", true, false, 0x05},
                                           ProtectCase{"read-protected", false, true, 0x09}));

TEST_F(PlayerCapture, PartialByteScanKeepsTheVectorLayoutAndWaitsLikeXsdr) {
  // BYPASS delays TDI by one bit and captures 0 first: the 9 bits 1 1010 1011
  // come back as 1 0101 0110, the first byte holding the top bit.
  constexpr uint16_t kWaitUnits = 50;
  board_.record_edges(true);
  stream_builder s;
  s.sir(8, kBypass).runtest(kWaitUnits).sdrsize(9).sdrcap({0x01, 0xAB}).sir(8, kIdcode).flush();
  ASSERT_TRUE(host_.send_stream(s.complete().data()));
  EXPECT_EQ(read_capture(), Bytes({0x01, 0x56}));
  EXPECT_EQ(host_.read_status(), 1);

  const auto edges = board_.take_edges();
  size_t update = 0;
  for (size_t i = 0; i < edges.size(); ++i)
    if (edges[i].state == TapState::update_dr) update = i;
  ASSERT_TRUE(update > 0 && update + 1 < edges.size());
  EXPECT_EQ(edges[update + 1].state, TapState::run_test_idle) << "the next scan leaves it";
  EXPECT_GE(edges[update + 1].cycle - edges[update].cycle, kWaitUnits * 96u)
      << "the run-test wait follows the scan";
}

TEST_F(PlayerCapture, FlushesInARowWhileTheHostReadsEachPacket) {
  // Each packet ends with a flush; the player plays a packet once the next
  // one waits, so the host reads a packet's capture after sending the next.
  constexpr int kParts = 12;
  stream_builder part;
  part.sircap(8, {kIdcode}).sdrsize(32).sdrcap({0, 0, 0, 0}).flush();
  send_part(part);
  for (int i = 1; i < kParts; ++i) {
    SCOPED_TRACE(i);
    send_part(part);
    EXPECT_EQ(read_capture(), joined({{kIrCapture}, kIdcodeBytes}));
  }
  ASSERT_TRUE(host_.send_stream(stream_builder().complete().data()));
  EXPECT_EQ(read_capture(), joined({{kIrCapture}, kIdcodeBytes}));
  EXPECT_EQ(host_.read_status(), 1);
  EXPECT_EQ(board_.figures().in_packets, uint64_t(kParts + 1));
}

TEST_F(PlayerCapture, FlushEmptiesThePacketSoTheNextOneWithNothingGatheredIsZeroLength) {
  stream_builder s;
  s.sircap(8, {kBypass}).flush().flush().complete();
  ASSERT_TRUE(host_.send_stream(s.data()));
  EXPECT_EQ(read_capture(), Bytes({kIrCapture}));
  Bytes packet = {0xEE};
  EXPECT_EQ(host_.read_capture(packet), Handshake::ack);
  EXPECT_TRUE(packet.empty());
  EXPECT_EQ(host_.read_status(), 1);
}

TEST_F(PlayerCapture, FlushWaitsForTheHostWhileAnsweringControlRequestsAndSuspend) {
  stream_builder s;
  s.sircap(8, {kIdcode}).flush().sdrsize(32).sdrcap({0, 0, 0, 0}).flush().complete();
  ASSERT_TRUE(host_.send_stream(s.data()));
  EXPECT_EQ(host_.read_status(50), -1) << "held at the second flush";

  Bytes device;
  EXPECT_EQ(host_.get_descriptor(USB_DESCRIPTOR_DEVICE, 0, 18, device), Handshake::ack);
  EXPECT_EQ(device.size(), 18u);
  board_.controller().suspend_bus();
  vboard::run_ms(board_, 20);
  EXPECT_TRUE(board_.controller().cpu().idle()) << "the wait idles through a suspend";
  board_.controller().resume_bus();
  EXPECT_EQ(host_.get_descriptor(USB_DESCRIPTOR_DEVICE, 0, 18, device), Handshake::ack);

  EXPECT_EQ(read_capture(), Bytes({kIrCapture}));
  EXPECT_EQ(read_capture(), kIdcodeBytes);
  EXPECT_EQ(host_.read_status(), 1);
}

struct LimitCase {
  int captures;  // 4-byte IDCODE captures before one flush
  size_t sent;
  int status;
};

class PlayerCaptureLimit : public PlayerCapture, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(PlayerCaptureLimit, ACaptureBeyondSixtyFourBytesIsDroppedAndFails) {
  stream_builder s;
  s.sir(8, kIdcode).sdrsize(32);
  for (int i = 0; i < GetParam().captures; ++i) s.sdrcap({0, 0, 0, 0});
  s.flush().sir(8, kBypass).complete();
  ASSERT_TRUE(host_.send_stream(s.data()));
  const Bytes packet = read_capture();
  ASSERT_EQ(packet.size(), GetParam().sent);
  for (size_t at = 0; at < packet.size(); at += 4)
    EXPECT_EQ(Bytes(packet.begin() + long(at), packet.begin() + long(at) + 4), kIdcodeBytes) << at;
  EXPECT_EQ(host_.read_status(), GetParam().status);
  EXPECT_EQ(board_.chip().instruction(), kBypass) << "the stream stayed in step";
}

INSTANTIATE_TEST_SUITE_P(Counts, PlayerCaptureLimit,
                         ::testing::Values(LimitCase{16, 64, 1}, LimitCase{17, 64, 2},
                                           LimitCase{20, 64, 2}));

TEST_F(PlayerCapture, AfterAFailureDataCapturesSendZerosWhileInstructionCapturesRun) {
  stream_builder s;
  s.sir(8, kIdcode)
      .repeat(0)
      .sdrsize(32)
      .mask({0xFF, 0xFF, 0xFF, 0xFF})
      .sdrtdo({0, 0, 0, 0}, {0, 0, 0, 0})  // IDCODE is not 0: the failure
      .sircap(8, {kBypass})
      .sdrcap({0xFF, 0xFF, 0xFF, 0xFF})
      .flush()
      .complete();
  const uint64_t data_before = data_scans(), instructions_before = instruction_scans();
  ASSERT_TRUE(host_.send_stream(s.data()));
  EXPECT_EQ(read_capture(), Bytes({kIrCapture, 0, 0, 0, 0}));
  EXPECT_EQ(host_.read_status(), 2);
  EXPECT_EQ(data_scans() - data_before, 1u) << "only the failing check";
  EXPECT_EQ(instruction_scans() - instructions_before, 2u);
  EXPECT_EQ(board_.chip().instruction(), kBypass);
}

struct OverLongCase {
  const char* what;
  Bytes records;
};

class PlayerCaptureOverLong : public PlayerCapture,
                              public ::testing::WithParamInterface<OverLongCase> {};

// 97 bits: 13 operand bytes, each the opcode of XSIR, so a stream read out of
// step would play them.
TEST_P(PlayerCaptureOverLong, IsConsumedSkippedGathersNothingAndFails) {
  stream_builder s;
  s.bytes(GetParam().records).sircap(8, {kIdcode}).flush().complete();
  ASSERT_TRUE(host_.send_stream(s.data()));
  EXPECT_EQ(read_capture(), Bytes({kIrCapture})) << GetParam().what;
  EXPECT_EQ(host_.read_status(), 2);
  EXPECT_EQ(data_scans(), 0u);
  EXPECT_EQ(board_.chip().instruction(), kIdcode);
  EXPECT_EQ(board_.chip().tap_state(), TapState::run_test_idle);
}

INSTANTIATE_TEST_SUITE_P(
    Records, PlayerCaptureOverLong,
    ::testing::Values(
        OverLongCase{"XSDRCAP", stream_builder().sdrsize(97).sdrcap(Bytes(13, XSIR)).data()},
        OverLongCase{"XSIRCAP", stream_builder().sircap(97, Bytes(13, XSIR)).data()}));

}  // namespace
