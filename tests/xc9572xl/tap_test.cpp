/*
 * Checks the TAP transition function tap_next with no chip involved: the five-clock reset from
 * every state, and each state's two successors against the standard's diagram.
 */
#include "tap.h"

#include <gtest/gtest.h>

namespace xc9572xl {
namespace {

TEST(TapTest, FiveTmsHighClocksResetFromAnyState) {
  for (int from = 0; from < tap_state_count; from++) {
    TapState state = static_cast<TapState>(from);
    // Five is the longest TMS-high path: Shift-DR goes to Exit1-DR, Update-DR, Select-DR,
    // Select-IR, then Test-Logic-Reset.
    for (int i = 0; i < 5; i++) state = tap_next(state, true);
    EXPECT_EQ(state, TapState::test_logic_reset) << tap_state_name(static_cast<TapState>(from));
  }
}

// The IEEE 1149.1 diagram written out edge by edge.
TEST(TapTest, TransitionTableMatchesTheStandard) {
  using S = TapState;
  struct Edge {
    S from;
    S tms0;
    S tms1;
  };
  const Edge edges[] = {
      {S::test_logic_reset, S::run_test_idle, S::test_logic_reset},
      {S::run_test_idle, S::run_test_idle, S::select_dr_scan},
      {S::select_dr_scan, S::capture_dr, S::select_ir_scan},
      {S::capture_dr, S::shift_dr, S::exit1_dr},
      {S::shift_dr, S::shift_dr, S::exit1_dr},
      {S::exit1_dr, S::pause_dr, S::update_dr},
      {S::pause_dr, S::pause_dr, S::exit2_dr},
      {S::exit2_dr, S::shift_dr, S::update_dr},
      {S::update_dr, S::run_test_idle, S::select_dr_scan},
      {S::select_ir_scan, S::capture_ir, S::test_logic_reset},
      {S::capture_ir, S::shift_ir, S::exit1_ir},
      {S::shift_ir, S::shift_ir, S::exit1_ir},
      {S::exit1_ir, S::pause_ir, S::update_ir},
      {S::pause_ir, S::pause_ir, S::exit2_ir},
      {S::exit2_ir, S::shift_ir, S::update_ir},
      {S::update_ir, S::run_test_idle, S::select_dr_scan},
  };
  // Both TMS levels are checked for each of the sixteen listed states, so every row pins both
  // edges leaving its state.
  for (const Edge& e : edges) {
    EXPECT_EQ(tap_next(e.from, false), e.tms0) << tap_state_name(e.from);
    EXPECT_EQ(tap_next(e.from, true), e.tms1) << tap_state_name(e.from);
  }
}

}  // namespace
}  // namespace xc9572xl
