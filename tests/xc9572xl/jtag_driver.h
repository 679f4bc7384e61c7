// A bit-banging JTAG host for the chip model in tests: walks the TAP through
// the pins the way a player does (TMS/TDI set with TCK low, then a pulse) and
// reads TDO before each rising edge.
#ifndef KODRIK_TESTS_XC9572XL_JTAG_DRIVER_H
#define KODRIK_TESTS_XC9572XL_JTAG_DRIVER_H

#include <cstdint>

#include "chip.h"

namespace xc9572xl {

class JtagDriver {
 public:
  explicit JtagDriver(Chip& chip) : chip_(chip) {}

  // One TCK pulse with the given TMS and TDI; returns TDO as read before it.
  bool clock(bool tms, bool tdi = false);
  // Five TMS-high clocks, then one low: Run-Test/Idle.
  void reset_to_idle();
  // From Run-Test/Idle: shift `bits` bits of `value` (bit 0 first) into the
  // instruction or data register, back to Run-Test/Idle; returns the bits
  // shifted out. `idle_clocks` TMS-low clocks follow in Run-Test/Idle.
  uint8_t scan_ir(uint8_t instruction);
  uint64_t scan_dr(uint64_t value, int bits, uint64_t idle_clocks = 0);
  // TMS-low clocks in Run-Test/Idle.
  void idle(uint64_t clocks);

 private:
  Chip& chip_;
};

// 50-bit ISCONFIGURATION image.
constexpr uint64_t isp_image(uint16_t address, uint32_t word, unsigned control) {
  return (uint64_t{address} << 34) | (uint64_t{word} << 2) | control;
}

}  // namespace xc9572xl

#endif
