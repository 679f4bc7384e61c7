// The IEEE 1149.1 TAP controller: sixteen states and the transition taken on
// each rising TCK edge. Pure functions, shared by the chip model and its tests.
#ifndef KODRIK_SIM_XC9572XL_TAP_H
#define KODRIK_SIM_XC9572XL_TAP_H

#include <cstdint>

namespace xc9572xl {

enum class TapState : uint8_t {
  test_logic_reset,
  run_test_idle,
  select_dr_scan,
  capture_dr,
  shift_dr,
  exit1_dr,
  pause_dr,
  exit2_dr,
  update_dr,
  select_ir_scan,
  capture_ir,
  shift_ir,
  exit1_ir,
  pause_ir,
  exit2_ir,
  update_ir,
};

constexpr int tap_state_count = 16;

// The state the TAP enters on a rising TCK edge with the given TMS level.
TapState tap_next(TapState state, bool tms);

// Short upper-case name as JTAG tools print it ("RESET", "IDLE", "DRSHIFT", ...).
const char* tap_state_name(TapState state);

}  // namespace xc9572xl

#endif
