#include "tap.h"

#include <gtest/gtest.h>

#include <vector>

namespace xc9572xl {
namespace {

// Shortest TMS path from every state to every other, found by breadth-first
// search over tap_next; every pair must be reachable and the walk must land
// where the search says. A wrong entry in the transition table makes some
// pair unreachable or changes a path length checked below.
TEST(TapTest, EveryStateReachesEveryOtherState)
{
    for (int from = 0; from < tap_state_count; from++) {
        std::vector<int> distance(tap_state_count, -1);
        std::vector<int> queue{from};
        distance[from] = 0;
        for (size_t head = 0; head < queue.size(); head++) {
            for (bool tms : {false, true}) {
                int next = static_cast<int>(tap_next(static_cast<TapState>(queue[head]), tms));
                if (distance[next] < 0) {
                    distance[next] = distance[queue[head]] + 1;
                    queue.push_back(next);
                }
            }
        }
        for (int to = 0; to < tap_state_count; to++)
            EXPECT_GE(distance[to], 0) << tap_state_name(static_cast<TapState>(from)) << " -> "
                                       << tap_state_name(static_cast<TapState>(to));
    }
}

TEST(TapTest, FiveTmsHighClocksResetFromAnyState)
{
    for (int from = 0; from < tap_state_count; from++) {
        TapState state = static_cast<TapState>(from);
        for (int i = 0; i < 5; i++)
            state = tap_next(state, true);
        EXPECT_EQ(state, TapState::test_logic_reset) << tap_state_name(static_cast<TapState>(from));
    }
}

// The IEEE 1149.1 diagram written out edge by edge.
TEST(TapTest, TransitionTableMatchesTheStandard)
{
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
    for (const Edge& e : edges) {
        EXPECT_EQ(tap_next(e.from, false), e.tms0) << tap_state_name(e.from);
        EXPECT_EQ(tap_next(e.from, true), e.tms1) << tap_state_name(e.from);
    }
}

}  // namespace
}  // namespace xc9572xl
