/*
 * Encodes the TAP state diagram as a table indexed by state value, each entry holding the next
 * state for TMS low and for TMS high plus the state's printed name. tap_next and tap_state_name
 * are plain lookups into it.
 */
#include "tap.h"

#include <array>

namespace xc9572xl {

namespace {

struct TapEdge {
  TapState on_tms0;
  TapState on_tms1;
  const char* name;
};

using S = TapState;

// Indexed by TapState; the order must follow the enum.
constexpr std::array<TapEdge, tap_state_count> tap_table{{
    {S::run_test_idle, S::test_logic_reset, "RESET"},
    {S::run_test_idle, S::select_dr_scan, "IDLE"},
    {S::capture_dr, S::select_ir_scan, "DRSELECT"},
    {S::shift_dr, S::exit1_dr, "DRCAPTURE"},
    {S::shift_dr, S::exit1_dr, "DRSHIFT"},
    {S::pause_dr, S::update_dr, "DREXIT1"},
    {S::pause_dr, S::exit2_dr, "DRPAUSE"},
    {S::shift_dr, S::update_dr, "DREXIT2"},
    {S::run_test_idle, S::select_dr_scan, "DRUPDATE"},
    {S::capture_ir, S::test_logic_reset, "IRSELECT"},
    {S::shift_ir, S::exit1_ir, "IRCAPTURE"},
    {S::shift_ir, S::exit1_ir, "IRSHIFT"},
    {S::pause_ir, S::update_ir, "IREXIT1"},
    {S::pause_ir, S::exit2_ir, "IRPAUSE"},
    {S::shift_ir, S::update_ir, "IREXIT2"},
    {S::run_test_idle, S::select_dr_scan, "IRUPDATE"},
}};

}  // namespace

// Example: from select_dr_scan, TMS 1 leads to select_ir_scan and TMS 0 to capture_dr.
// test_logic_reset loops to itself on TMS 1, so at most five TMS-high edges reach it from any
// state.
TapState tap_next(TapState state, bool tms) {
  const TapEdge& edge = tap_table[static_cast<int>(state)];
  return tms ? edge.on_tms1 : edge.on_tms0;
}

const char* tap_state_name(TapState state) { return tap_table[static_cast<int>(state)].name; }

}  // namespace xc9572xl
