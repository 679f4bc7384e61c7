/*
 * Drives the chip's pins one TCK pulse at a time and builds resets, instruction scans, data scans
 * and idle runs from those pulses, each scan starting and ending in Run-Test/Idle.
 */
#include "jtag_driver.h"

namespace xc9572xl {

// TCK is taken low first so the following high is a rising edge even if TCK was left high; TDO is
// read before the pulse changes it.
bool JtagDriver::clock(bool tms, bool tdi) {
  bool tdo = chip_.tdo();
  chip_.set_pins(false, tms, tdi);
  chip_.set_pins(true, tms, tdi);
  chip_.set_pins(false, tms, tdi);
  return tdo;
}

void JtagDriver::reset_to_idle() {
  for (int i = 0; i < 5; i++) clock(true);
  clock(false);
}

uint8_t JtagDriver::scan_ir(uint8_t instruction) {
  clock(true);
  clock(true);
  clock(false);
  clock(false);
  uint8_t out = 0;
  for (int i = 0; i < 8; i++)
    out |= static_cast<uint8_t>(clock(i == 7, (instruction >> i) & 1) << i);
  clock(true);
  clock(false);
  return out;
}

uint64_t JtagDriver::scan_dr(uint64_t value, int bits, uint64_t idle_clocks) {
  clock(true);
  clock(false);
  clock(false);
  uint64_t out = 0;
  for (int i = 0; i < bits; i++) out |= uint64_t{clock(i == bits - 1, (value >> i) & 1)} << i;
  clock(true);
  clock(false);
  idle(idle_clocks);
  return out;
}

void JtagDriver::idle(uint64_t clocks) {
  for (uint64_t i = 0; i < clocks; i++) clock(false);
}

}  // namespace xc9572xl
