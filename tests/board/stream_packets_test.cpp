// How the player takes the stream from its 64-byte packets, and what it does
// with operands that do not fit its vectors.
#include <gtest/gtest.h>

#include <vector>

#include "chip.h"
#include "started_board.h"

namespace {

using Bytes = std::vector<uint8_t>;
using xc9572xl::TapState;

// Wait given to read_status where a test expects no status to arrive, the -1 result.
constexpr uint32_t kShortWaitMs = 200;

// Adds edge recording after the base set-up, so tests can count the TAP edges a stream produces.
class StreamPackets : public StartedBoard {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartedBoard::SetUp());
    board_.record_edges(true);
  }
};

// An IDCODE check that passes only when its 9 bytes are read in order.
stream_builder idcode_check_at(size_t offset) {
  stream_builder s;
  // These opening records take 18 bytes (2 + 3 + 3 + 5 + 5), so the offset must be at least 18;
  // the padding before the check runs as unknown opcodes.
  s.repeat(0).runtest(0).sir(8, kIdcode).sdrsize(32).mask({0x0F, 0xFF, 0xFF, 0xFF}).pad_to(offset);
  // Nine bytes, the opcode with four TDI and four expected TDO bytes, compared under the mask
  // above; the end record follows at offset + 9.
  s.sdrtdo({0, 0, 0, 0}, {0xF9, 0x60, 0x40, 0x93}).complete();
  return s;
}

class RecordAcrossPackets : public StreamPackets, public ::testing::WithParamInterface<size_t> {};

TEST_P(RecordAcrossPackets, CheckPassesWhereverThePacketBoundaryFalls) {
  ASSERT_TRUE(host_.send_stream(idcode_check_at(GetParam()).data()));
  EXPECT_EQ(host_.read_status(), 1);
  EXPECT_EQ(board_.figures().data_scans, 1u);
}

// The 9-byte record starting at 55 ends on the boundary; from 56 to 63 the
// boundary cuts it, from 64 it starts a packet.
INSTANTIATE_TEST_SUITE_P(Offsets, RecordAcrossPackets,
                         ::testing::Values(55u, 56u, 59u, 60u, 63u, 64u));

TEST_F(StreamPackets, WithoutTheExtraPacketOnlyTheFirstRecordRunsUntilMoreArrives) {
  stream_builder s;
  s.sir(8, kBypass).sir(8, kIdcode).repeat(0).complete();
  ASSERT_TRUE(host_.send_stream(s.data(), 0));
  // No status within the short wait, and only the BYPASS scan has run; the IDCODE record is still
  // held by the player.
  EXPECT_EQ(host_.read_status(kShortWaitMs), -1);
  EXPECT_EQ(board_.chip().instruction(), kBypass);
  EXPECT_EQ(board_.figures().instruction_scans, 1u);

  const Bytes more(64, 0x00);
  ASSERT_EQ(host_.send_packet(2, more.data(), more.size()), an21xx::Handshake::ack);
  EXPECT_EQ(host_.read_status(), 1);
  EXPECT_EQ(board_.chip().instruction(), kIdcode);
}

TEST_F(StreamPackets, ZeroLengthPacketsBetweenStreamPacketsAreDropped) {
  stream_builder s;
  // The first 64 bytes end with padding after the IDCODE scan; the BYPASS scan and the end record
  // make up the rest.
  s.repeat(0).runtest(0).sir(8, kIdcode).pad_to(64).sir(8, kBypass).complete();
  // Empty packets around the first 64 bytes are acknowledged; the two instruction scans counted
  // below show they added no records.
  ASSERT_EQ(host_.send_packet(2, nullptr, 0), an21xx::Handshake::ack);
  ASSERT_EQ(host_.send_packet(2, s.data().data(), 64), an21xx::Handshake::ack);
  ASSERT_EQ(host_.send_packet(2, nullptr, 0), an21xx::Handshake::ack);
  const Bytes rest = {s.data().begin() + 64, s.data().end()};
  ASSERT_TRUE(host_.send_stream(rest));
  EXPECT_EQ(host_.read_status(), 1);
  EXPECT_EQ(board_.chip().instruction(), kBypass);
  EXPECT_EQ(board_.figures().instruction_scans, 2u);
}

TEST_F(StreamPackets, EndRecordAtTheStartOfAPacketNeedsNoExtraPacket) {
  stream_builder s;
  // 2 + 3 + 3 bytes of records padded to 64 leave the end record alone as byte 65.
  s.repeat(0).runtest(0).sir(8, kBypass).pad_to(64).complete();
  ASSERT_EQ(s.size(), 65u);
  ASSERT_TRUE(host_.send_stream(s.data(), 0));
  EXPECT_EQ(host_.read_status(), 1);
}

TEST_F(StreamPackets, OneStatusPerStartLaterStreamsAreDrained) {
  stream_builder s;
  s.repeat(0).runtest(0).sir(8, kBypass).complete();
  ASSERT_TRUE(host_.send_stream(s.data()));
  ASSERT_EQ(host_.read_status(), 1);
  // Clears the first stream's edges so any edge counted later comes from the second.
  board_.take_edges();

  stream_builder second;
  second.repeat(0).runtest(0).sir(8, kIdcode).complete();
  // The second stream's packets are acknowledged, yet none of its records runs: no edges, no
  // status, BYPASS still loaded.
  EXPECT_TRUE(host_.send_stream(second.data(), 3)) << "packets are still taken";
  EXPECT_EQ(host_.read_status(kShortWaitMs), -1);
  EXPECT_TRUE(board_.take_edges().empty());
  EXPECT_EQ(board_.chip().instruction(), kBypass);
}

// what labels the case in failure messages; records holds the bytes placed between the opening
// records and the BYPASS scan.
struct OversizeCase {
  const char* what;
  stream_builder records;
};

class OversizedOperand : public StreamPackets,
                         public ::testing::WithParamInterface<OversizeCase> {};

// An operand longer than 96 bits is read past, not stored: the records after
// it run in step, no data scan happens, and the status reports the failure.
TEST_P(OversizedOperand, IsConsumedSkippedAndReported) {
  stream_builder s;
  s.repeat(0).runtest(0).bytes(GetParam().records.data()).sir(8, kBypass).complete();
  board_.take_edges();
  ASSERT_TRUE(host_.send_stream(s.data()));
  // 5000 ms leaves room for the 65535-bit case, whose operands fill 257 packets.
  EXPECT_EQ(host_.read_status(5000), 2) << GetParam().what;
  EXPECT_EQ(board_.figures().data_scans, 0u);
  EXPECT_EQ(board_.chip().instruction(), kBypass) << "the record after it ran";
  EXPECT_EQ(board_.chip().tap_state(), TapState::run_test_idle);
}

stream_builder oversized_sdr(uint32_t bits, uint8_t filler) {
  stream_builder s;
  // 5 size bytes, 1 opcode and (bits + 7) / 8 operand bytes: 97 bits gives 5 + 1 + 13 = 19; the
  // filler is the operand itself.
  s.sdrsize(bits).op(XSDR).pad_to(5 + 1 + (bits + 7) / 8, filler);
  return s;
}

stream_builder oversized_sdrtdo(uint32_t bits) {
  stream_builder s;
  // Two operands of (bits + 7) / 8 bytes each, filled with the XSIR opcode; 65535 bits gives 6 + 2
  // × 8192 = 16390 bytes.
  s.sdrsize(bits).op(XSDRTDO).pad_to(5 + 1 + 2 * ((bits + 7) / 8), XSIR);
  return s;
}

stream_builder oversized_mask() {
  stream_builder s;
  // 100 bits needs 13 mask bytes, one more than the 12 that 96 bits fill.
  s.sdrsize(100).op(XTDOMASK).pad_to(5 + 1 + 13, 0xFF);
  return s;
}

stream_builder oversized_sir() {
  stream_builder s;
  // An XSIR with a bit count of 100 and its 13 TDI bytes: 2 + 13 = 15.
  s.op(XSIR).op(100).pad_to(2 + 13, 0x00);
  return s;
}

INSTANTIATE_TEST_SUITE_P(Records, OversizedOperand,
                         ::testing::Values(OversizeCase{"XSDR of 97 bits", oversized_sdr(97, 0x00)},
                                           OversizeCase{"XSDR of 200 bits",
                                                        oversized_sdr(200, XCOMPLETE)},
                                           OversizeCase{"XSDRTDO of 97 bits", oversized_sdrtdo(97)},
                                           OversizeCase{"XSDRTDO of 65535 bits over 257 packets",
                                                        oversized_sdrtdo(65535)},
                                           OversizeCase{"XTDOMASK of 100 bits", oversized_mask()},
                                           OversizeCase{"XSIR of 100 bits", oversized_sir()}));

TEST_F(StreamPackets, ZeroLengthScansDoNothingAndLeaveTheTapInRunTestIdle) {
  stream_builder s;
  // An instruction of 0 bits has no TDI byte to read.
  s.repeat(0)
      .runtest(0)
      .sdrsize(0)
      .sdr({})
      .sdrtdo({}, {})
      .op(XSIR)
      .op(0)
      .sir(8, kBypass)
      .complete();
  board_.take_edges();
  ASSERT_TRUE(host_.send_stream(s.data()));
  EXPECT_EQ(host_.read_status(), 1);
  EXPECT_EQ(board_.figures().data_scans, 0u);
  EXPECT_EQ(board_.take_edges().size(), 14u) << "only the 8-bit instruction scan";
  EXPECT_EQ(board_.chip().instruction(), kBypass);
}

}  // namespace
