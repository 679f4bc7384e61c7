// The records of streams with standard SVF timing on the virtual board:
// XSTATE (TAP reset), XWAIT (a wait of its own) and XSIRTDO (an instruction
// scan whose captured TDO is checked once).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "chip.h"
#include "started_board.h"

namespace {

using Bytes = std::vector<uint8_t>;
using xc9572xl::TapState;

// What a fresh chip's instruction register captures: 0 0 0 0 0 0 0 1.
constexpr uint8_t kIrCapture = 0x01;

class PlayerRecords : public StartedBoard {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartedBoard::SetUp());
    board_.record_edges(true);
    board_.take_edges();
  }
  uint64_t instruction_scans() const { return board_.figures().instruction_scans; }
};

TEST_F(PlayerRecords, StateResetClocksFiveTmsHighThenOneLowAndEndsInRunTestIdle) {
  stream_builder s;
  s.sir(8, kBypass);
  const size_t before_reset = 14;  // the 8-bit instruction scan: 4 + 8 + 2 edges
  s.state(XSTATE_RESET).complete();
  ASSERT_EQ(play(s), 1);
  const auto edges = board_.take_edges();
  ASSERT_EQ(edges.size(), before_reset + 6);
  const std::vector<std::pair<TapState, bool>> walk = {
      {TapState::run_test_idle, true},    {TapState::select_dr_scan, true},
      {TapState::select_ir_scan, true},   {TapState::test_logic_reset, true},
      {TapState::test_logic_reset, true}, {TapState::test_logic_reset, false}};
  for (size_t i = 0; i < walk.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(edges[before_reset + i].state, walk[i].first);
    EXPECT_EQ(edges[before_reset + i].tms, walk[i].second);
  }
  EXPECT_EQ(board_.chip().tap_state(), TapState::run_test_idle);
  EXPECT_EQ(board_.chip().instruction(), kIdcode) << "Test-Logic-Reset selects IDCODE";
}

TEST_F(PlayerRecords, StateIdleAndUnknownStatesMoveNoPin) {
  stream_builder s;
  s.sir(8, kBypass).state(XSTATE_IDLE).complete();
  ASSERT_EQ(play(s), 1);
  EXPECT_EQ(board_.take_edges().size(), 14u);
  EXPECT_EQ(board_.chip().instruction(), kBypass);
}

// Cycles from the last TCK of an 8-bit instruction scan to the first TCK of
// the next, with an XWAIT of `units` between them, on a fresh board.
uint64_t idle_around_wait(uint16_t units) {
  vboard::Board board;
  board.boot_firmware();
  vboard::Host host(board);
  if (!host.enumerate()) return 0;
  board.record_edges(true);
  board.take_edges();
  stream_builder s;
  s.sir(8, kBypass).wait(units).sir(8, kIdcode).complete();
  if (!host.send_stream(s.data()) || host.read_status(3000) != 1) return 0;
  const auto edges = board.take_edges();
  if (edges.size() != 28 || edges[13].state != TapState::update_ir) return 0;
  EXPECT_EQ(board.chip().instruction(), kIdcode);
  return edges[14].cycle - edges[13].cycle;
}

class PlayerWaitRecord : public ::testing::TestWithParam<uint16_t> {};

// Each unit lasts 96-99 machine cycles (16.0-16.5 us), so that 1,250 units
// cover the chip's 20 ms row-program time; no TCK moves meanwhile.
TEST_P(PlayerWaitRecord, StaysInRunTestIdleWithoutTckForTheUnits) {
  const uint64_t without = idle_around_wait(0);
  const uint64_t with = idle_around_wait(GetParam());
  ASSERT_NE(without, 0u);
  ASSERT_NE(with, 0u);
  EXPECT_GE(with - without, GetParam() * 96ull);
  // The wait's own entry takes a few cycles more when it waits at all.
  EXPECT_LE(with - without, GetParam() * 99ull + 20);
}

INSTANTIATE_TEST_SUITE_P(Units, PlayerWaitRecord, ::testing::Values(1, 256, 1250, 0xFFFF));

struct SirTdoCase {
  const char* what;
  uint8_t expected, mask;
  int status;
};

class PlayerSirTdo : public PlayerRecords, public ::testing::WithParamInterface<SirTdoCase> {};

TEST_P(PlayerSirTdo, ComparesTheCapturedInstructionRegisterOnceUnderItsMask) {
  stream_builder s;
  s.repeat(8).sirtdo(8, {kIdcode}, {GetParam().expected}, {GetParam().mask}).complete();
  EXPECT_EQ(play(s), GetParam().status) << GetParam().what;
  EXPECT_EQ(instruction_scans(), 1u) << "never retried";
  EXPECT_EQ(board_.chip().instruction(), kIdcode);
  EXPECT_EQ(board_.chip().tap_state(), TapState::run_test_idle);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, PlayerSirTdo,
    ::testing::Values(SirTdoCase{"exact", kIrCapture, 0xFF, 1},
                      SirTdoCase{"low two bits checked", kIrCapture | 0xF0, 0x03, 1},
                      SirTdoCase{"a checked bit differs", 0x03, 0x03, 2},
                      SirTdoCase{"the differing bit masked out", 0x03, 0x01, 1},
                      SirTdoCase{"nothing checked", 0x5A, 0x00, 1}));

TEST_F(PlayerRecords, SirTdoMaskDoesNotReplaceTheDataScanMask) {
  // The data mask checks only the low nibble of BYPASS's one captured 0 bit
  // row; an instruction check with a full mask in between must not widen it.
  stream_builder s;
  s.repeat(0)
      .runtest(0)
      .sir(8, kBypass)
      .sdrsize(8)
      .mask({0x01})
      .sirtdo(8, {kBypass}, {kIrCapture}, {0xFF})
      .sdrtdo({0xFF}, {0x00})
      .complete();
  EXPECT_EQ(play(s), 1);
}

TEST_F(PlayerRecords, AfterAFailureSirTdoIsSkippedLikeADataScanWhileSirRuns) {
  stream_builder s;
  s.sirtdo(8, {kIdcode}, {0x03}, {0x03})
      .sirtdo(8, {kBypass}, {kIrCapture}, {0xFF})
      .sir(8, kBypass)
      .complete();
  EXPECT_EQ(play(s), 2);
  EXPECT_EQ(instruction_scans(), 2u) << "the failing check and the plain XSIR";
  EXPECT_EQ(board_.chip().instruction(), kBypass);
}

TEST_F(PlayerRecords, OverLongSirTdoIsConsumedSkippedAndReported) {
  // 97 bits: 13 bytes each of TDI, expected and mask, read past in step.
  stream_builder s;
  s.sirtdo(97, Bytes(13, 0x00), Bytes(13, XSIR), Bytes(13, 0xFF)).sir(8, kBypass).complete();
  EXPECT_EQ(play(s), 2);
  EXPECT_EQ(instruction_scans(), 1u) << "only the XSIR after it";
  EXPECT_EQ(board_.chip().instruction(), kBypass);
  EXPECT_EQ(board_.chip().tap_state(), TapState::run_test_idle);
}

}  // namespace

namespace {

// A wait of up to BYTECODE_RUN_TEST_IDLE_MIN_NS needs no record because the
// player, waiting nothing, still spends that long in Run-Test/Idle between
// records, whatever record ends there and whatever follows: each kind of
// scan, the TAP reset, and records that shift nothing in between.
TEST_F(PlayerRecords, RunTestIdleBetweenRecordsLastsAtLeastTheShortestWait) {
  stream_builder s;
  s.repeat(0).runtest(0).sdrsize(8).mask({0x00});
  for (int round = 0; round < 3; ++round) {
    s.sdr({0x5A}).sdr({0xA5}).sdrtdo({0x00}, {0x00}).sir(8, kBypass).sir(8, kIdcode);
    s.sirtdo(8, {kBypass}, {kIrCapture}, {0xFF}).state(XSTATE_RESET).sdrsize(16).sdr({0, 0});
    s.sdrsize(8).mask({0x00}).state(XSTATE_IDLE).sir(8, kBypass);
  }
  ASSERT_EQ(play(s.complete()), 1);
  const auto edges = board_.take_edges();
  uint64_t shortest = UINT64_MAX;
  int dwells = 0;
  for (size_t k = 1; k < edges.size(); ++k) {
    if (edges[k].state != TapState::run_test_idle) continue;
    if (edges[k - 1].state == TapState::run_test_idle) continue;  // counted from its entry
    shortest = std::min(shortest, edges[k].cycle - edges[k - 1].cycle);
    ++dwells;
  }
  ASSERT_GE(dwells, 3 * 8);
  EXPECT_GE(shortest * 1'000'000, uint64_t(BYTECODE_RUN_TEST_IDLE_MIN_NS) * an21xx::kCyclesPerMs)
      << shortest << " cycles";
}

}  // namespace
