// The byte-code player on the virtual board: bits on the pins, the mask,
// retries, the failure flag, packet boundaries, one status, and the guards
// against operands longer than the player's vectors.
#include <gtest/gtest.h>

#include <vector>

#include "chip.h"
#include "started_board.h"
#include "tap.h"

namespace {

using Bytes = std::vector<uint8_t>;
using xc9572xl::TapState;

// An IDCODE check expecting a value no chip answers, so every one of its
// `repeat` + 1 attempts fails; open for more records.
stream_builder failing_idcode_check(uint8_t repeat, uint16_t wait = 0) {
  stream_builder s;
  s.repeat(repeat)
      .runtest(wait)
      .sir(8, kIdcode)
      .sdrsize(32)
      .mask({0xFF, 0xFF, 0xFF, 0xFF})
      .sdrtdo({0, 0, 0, 0}, {0x12, 0x34, 0x56, 0x78});
  return s;
}

// A started board recording edges from here on, its figures counted from here.
class Player : public StartedBoard {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartedBoard::SetUp());
    board_.record_edges(true);
    board_.take_edges();
    start_ = board_.figures();
  }
  static std::vector<vboard::Edge> in_state(const std::vector<vboard::Edge>& edges, TapState s) {
    std::vector<vboard::Edge> out;
    for (const auto& e : edges)
      if (e.state == s) out.push_back(e);
    return out;
  }
  uint64_t data_scans() const { return board_.figures().data_scans - start_.data_scans; }
  uint64_t instruction_scans() const {
    return board_.figures().instruction_scans - start_.instruction_scans;
  }
  uint64_t retries() const { return board_.figures().retries - start_.retries; }

  vboard::Figures start_;
};

// The chip powers up in Test-Logic-Reset, so ending in Run-Test/Idle proves
// little; a firmware restarted by the host may find the TAP anywhere, even in
// the middle of a scan. The TMS levels the firmware clocks out before it
// answers the host must lead to Run-Test/Idle from every one of the 16 states.
TEST(PlayerStartup, ResetWalkReachesRunTestIdleFromEveryTapState) {
  vboard::Board board;
  board.record_edges(true);
  board.boot_firmware();
  vboard::Host host(board);
  ASSERT_TRUE(host.enumerate());
  const std::vector<vboard::Edge> walk = board.take_edges();
  ASSERT_FALSE(walk.empty());
  for (int start = 0; start < xc9572xl::tap_state_count; ++start) {
    TapState state = TapState(start);
    for (const vboard::Edge& edge : walk) state = xc9572xl::tap_next(state, edge.tms);
    EXPECT_STREQ(xc9572xl::tap_state_name(state), "IDLE")
        << "from " << xc9572xl::tap_state_name(TapState(start));
  }
  EXPECT_EQ(board.chip().tap_state(), TapState::run_test_idle);
}

TEST_F(Player, OpeningRecordsAloneAnswerPassedWithoutAnyTck) {
  stream_builder s;
  s.repeat(8).runtest(0x0800).complete();
  EXPECT_EQ(play(s), 1);
  EXPECT_TRUE(board_.take_edges().empty());
}

TEST_F(Player, FiftyBitVectorGoesOutLastByteFirstLowBitFirstWithTmsOnTheLastBit) {
  const Bytes tdi = {0x02, 0xA5, 0x3C, 0x81, 0xFF, 0x00, 0x96};
  stream_builder s;
  // XSDRSIZE 00 01 00 32: the player keeps the low 16 bits, 50.
  s.repeat(0).runtest(0).sir(8, kBypass).sdrsize(0x00010032).sdr(tdi).complete();
  ASSERT_EQ(play(s), 1);
  const auto shifted = in_state(board_.take_edges(), TapState::shift_dr);
  ASSERT_EQ(shifted.size(), 50u);
  for (size_t k = 0; k < 50; ++k) {
    SCOPED_TRACE(k);
    const uint8_t byte = tdi[tdi.size() - 1 - k / 8];
    EXPECT_EQ(shifted[k].tdi, ((byte >> (k % 8)) & 1) != 0);
    EXPECT_EQ(shifted[k].tms, k == 49);
  }
}

TEST_F(Player, CapturedBitsLineUpWithTheBitsShiftedIn) {
  // Through the 1-bit bypass register TDO is TDI one bit late, the first
  // bit 0: the expected value is the TDI value doubled, cut to 50 bits.
  stream_builder s;
  s.repeat(0)
      .runtest(0)
      .sir(8, kBypass)
      .sdrsize(50)
      .mask({0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})
      .sdrtdo({0x02, 0xA5, 0x3C, 0x81, 0xFF, 0x00, 0x96},
              {0x01, 0x4A, 0x79, 0x03, 0xFE, 0x01, 0x2C})
      .complete();
  EXPECT_EQ(play(s), 1);
  EXPECT_EQ(data_scans(), 1u);
  EXPECT_EQ(retries(), 0u);
}

class PlayerScanLength : public Player, public ::testing::WithParamInterface<int> {};

// Through BYPASS the TDO value is the TDI value moved up one bit, cut to n
// bits. The mask checks every bit of every byte, so the captured bits beyond
// n in the first byte must read 0 for the check to pass.
TEST_P(PlayerScanLength, CapturedValueIsExactWithEveryBitMasked) {
  const int n = GetParam();
  const size_t bytes = size_t(n + 7) / 8;
  Bytes tdi(bytes), tdo(bytes, 0x00);
  for (size_t i = 0; i < bytes; ++i) tdi[i] = uint8_t(0x5B * (i + 3) + 0x11);
  if (n % 8 != 0) tdi[0] &= uint8_t((1 << (n % 8)) - 1);
  const auto bit = [&](int k) { return (tdi[bytes - 1 - k / 8] >> (k % 8)) & 1; };
  for (int k = 1; k < n; ++k)
    if (bit(k - 1)) tdo[bytes - 1 - k / 8] |= uint8_t(1 << (k % 8));
  stream_builder s;
  s.repeat(0)
      .runtest(0)
      .sir(8, kBypass)
      .sdrsize(uint32_t(n))
      .mask(Bytes(bytes, 0xFF))
      .sdrtdo(tdi, tdo)
      .complete();
  EXPECT_EQ(play(s), 1);
  EXPECT_EQ(data_scans(), 1u);
  const auto shifted = in_state(board_.take_edges(), TapState::shift_dr);
  ASSERT_EQ(shifted.size(), size_t(n));
  EXPECT_TRUE(shifted.back().tms);
}

INSTANTIATE_TEST_SUITE_P(Bits, PlayerScanLength, ::testing::Values(1, 2, 7, 8, 9, 17, 50, 95, 96));

struct MaskCase {
  const char* what;
  Bytes mask;
  int status;
};

class PlayerMask : public Player, public ::testing::WithParamInterface<MaskCase> {};

// The chip's IDCODE is 0x59604093; the expected value differs from it in the
// version nibble only.
TEST_P(PlayerMask, MaskDecidesWhichCapturedBitsCount) {
  stream_builder s;
  s.repeat(0)
      .runtest(0)
      .sir(8, kIdcode)
      .sdrsize(32)
      .mask(GetParam().mask)
      .sdrtdo({0, 0, 0, 0}, {0xF9, 0x60, 0x40, 0x93})
      .complete();
  EXPECT_EQ(play(s), GetParam().status) << GetParam().what;
  EXPECT_EQ(data_scans(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, PlayerMask,
    ::testing::Values(MaskCase{"version masked out", {0x0F, 0xFF, 0xFF, 0xFF}, 1},
                      MaskCase{"version checked", {0xFF, 0xFF, 0xFF, 0xFF}, 2},
                      MaskCase{"nothing checked", {0x00, 0x00, 0x00, 0x00}, 1}));

TEST_F(Player, FailingCheckIsTriedRepeatPlusOneTimesWithTheWalkAndTheWait) {
  constexpr uint16_t kWait = 50;
  ASSERT_EQ(play(failing_idcode_check(8, kWait).complete()), 2);
  EXPECT_EQ(data_scans(), 9u);
  EXPECT_EQ(retries(), 8u);

  // Each failed attempt but the last walks Exit1-DR, Pause-DR, Exit2-DR,
  // Shift-DR (one bit), Exit1-DR, Update-DR to Run-Test/Idle, then waits.
  const auto edges = board_.take_edges();
  const std::vector<std::pair<TapState, bool>> walk = {
      {TapState::exit1_dr, false}, {TapState::pause_dr, true}, {TapState::exit2_dr, false},
      {TapState::shift_dr, true},  {TapState::exit1_dr, true}, {TapState::update_dr, false}};
  int walks = 0;
  for (size_t i = 0; i + walk.size() < edges.size(); ++i) {
    if (edges[i].state != TapState::exit1_dr || edges[i].tms) continue;
    for (size_t j = 0; j < walk.size(); ++j) {
      EXPECT_EQ(edges[i + j].state, walk[j].first);
      EXPECT_EQ(edges[i + j].tms, walk[j].second);
    }
    const uint64_t idle = edges[i + walk.size()].cycle - edges[i + walk.size() - 1].cycle;
    EXPECT_GE(idle, kWait * 96u) << "wait after attempt " << walks;
    ++walks;
  }
  EXPECT_EQ(walks, 8);
  // After the last attempt the player goes back to Run-Test/Idle.
  EXPECT_EQ(board_.chip().tap_state(), TapState::run_test_idle);
}

TEST_F(Player, RepeatZeroFailsOnTheFirstMismatch) {
  EXPECT_EQ(play(failing_idcode_check(0).complete()), 2);
  EXPECT_EQ(data_scans(), 1u);
  EXPECT_EQ(retries(), 0u);
}

TEST_F(Player, RepeatCountOf255EndsAfter256Attempts) {
  EXPECT_EQ(play(failing_idcode_check(255).complete()), 2);
  EXPECT_EQ(data_scans(), 256u);
}

TEST_F(Player, XsdrNeverFailsWhateverTdoReads) {
  stream_builder s;
  s.repeat(0)
      .runtest(0)
      .sir(8, kIdcode)
      .sdrsize(32)
      .mask({0xFF, 0xFF, 0xFF, 0xFF})
      .sdr({0x12, 0x34, 0x56, 0x78})
      .complete();
  EXPECT_EQ(play(s), 1);
}

TEST_F(Player, AfterAFailureDataScansAreSkippedButInstructionScansRun) {
  stream_builder s = failing_idcode_check(0);
  const size_t failing_part = s.size();
  s.sdr({1, 2, 3, 4}).sdrtdo({0, 0, 0, 0}, {0xF9, 0x60, 0x40, 0x93}).sir(8, kBypass).complete();
  ASSERT_GT(failing_part, 0u);
  EXPECT_EQ(play(s), 2);
  EXPECT_EQ(data_scans(), 1u);
  EXPECT_EQ(instruction_scans(), 2u);
  EXPECT_EQ(board_.chip().instruction(), kBypass) << "the instruction reached the IR";
}

TEST_F(Player, UnknownOpcodeIsSkippedAndTheNextByteIsAnOpcode) {
  stream_builder s;
  s.repeat(0).runtest(0).op(0x05).op(0x06).op(0xFF).sir(8, kBypass).op(0x0A).complete();
  EXPECT_EQ(play(s), 1);
  EXPECT_EQ(board_.chip().instruction(), kBypass);
}

struct WaitCase {
  uint16_t units;
  // Cycles idle after the scan's Update-DR; with no wait only the next
  // record's own set-up passes before its first TCK.
  uint64_t at_least, below;
};

class PlayerWait : public Player, public ::testing::WithParamInterface<WaitCase> {};

// W = 0 means no wait; 1,250 units give the chip its 20 ms program time.
TEST_P(PlayerWait, IdleAfterAPassedScanFollowsTheRunTestCount) {
  stream_builder s;
  s.repeat(0)
      .runtest(GetParam().units)
      .sir(8, kBypass)
      .sdrsize(8)
      .mask({0x00})
      .sdrtdo({0x5A}, {0})
      .sir(8, kBypass)
      .complete();
  ASSERT_EQ(play(s), 1);
  EXPECT_GE(board_.last_idle_after_update(), GetParam().at_least);
  EXPECT_LT(board_.last_idle_after_update(), GetParam().below);
}

INSTANTIATE_TEST_SUITE_P(Units, PlayerWait,
                         ::testing::Values(WaitCase{0, 0, 1000},
                                           WaitCase{1250, 20 * 6000, 21 * 6000}));

}  // namespace
