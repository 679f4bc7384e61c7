// The controller as a whole: RAM, the board clock, CPUCS and the 8051.
#include <algorithm>

#include "an21xx.h"
#include "regmap.h"

namespace an21xx {

const char* to_string(Handshake h) {
  switch (h) {
    case Handshake::ack:
      return "ACK";
    case Handshake::nak:
      return "NAK";
    case Handshake::stall:
      return "STALL";
    case Handshake::none:
      return "no answer";
  }
  return "?";
}

Controller::Controller(uint32_t ram_size)
    : ram_size_(std::min<uint32_t>(ram_size, kRamSize)),
      ram_(ram_size_, 0),
      loaded_(ram_size_, 0),
      cpu_(*this, mcs51::CodeMemory{ram_.data(), loaded_.data(), usable_ram_top()}) {
  reset_registers();
  held_ = true;  // CPUCS.8051RES is set at power-on
  update_attach();
}

Controller::~Controller() = default;

uint64_t Controller::now() const {
  return held_ ? base_now_ : base_now_ + (cpu_.cycles() - base_cpu_);
}

void Controller::run_cycles(uint64_t cycles) {
  const uint64_t end = now() + cycles;
  while (now() < end) {
    bool sof_due = attached_ && port_enabled_ && !suspended_;
    uint64_t stop = sof_due ? std::min(end, next_sof_) : end;
    if (!held_) {
      cpu_.run_until(cpu_.cycles() + (stop - now()));
      if (cpu_.fault()) {  // the 8051 stops; the rest of the board goes on
        base_now_ = now();
        held_ = true;
      }
    } else {
      base_now_ = std::max(base_now_, stop);
    }
    if (now() >= next_sof_) {
      if (sof_due) sof();
      next_sof_ = (now() / kCyclesPerFrame + 1) * kCyclesPerFrame;
    }
  }
}

bool Controller::run_until(const std::function<bool()>& done, uint64_t max_cycles, uint64_t step) {
  const uint64_t end = now() + max_cycles;
  while (!done()) {
    uint64_t t = now();
    if (t >= end) return false;
    run_cycles(std::min(std::max<uint64_t>(step, 1), end - t));
  }
  return true;
}

void Controller::load(uint16_t addr, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    uint32_t a = uint32_t(addr) + uint32_t(i);
    if (a >= ram_size_) break;
    write_ram(uint16_t(a), data[i]);
  }
}

void Controller::boot(const uint8_t* image, size_t size) {
  hold_cpu(true);
  load(0, image, size);
  r(reg::USBCS) |= bits::USBCS_RENUM;
  hold_cpu(false);
}

bool Controller::cpu_held() const { return (rv(reg::CPUCS) & bits::CPUCS_8051RES) != 0; }

void Controller::hold_cpu(bool hold) {
  bool was = cpu_held();
  if (hold == was) return;
  if (hold) {
    base_now_ = now();
    held_ = true;
    r(reg::CPUCS) |= bits::CPUCS_8051RES;
  } else {
    r(reg::CPUCS) &= uint8_t(~bits::CPUCS_8051RES);
    release_cpu();
  }
}

// Releasing 8051RES restarts the 8051 only: RAM, the USB engine and its
// registers keep their state, since the core served the host meanwhile.
void Controller::release_cpu() {
  base_now_ = now();
  cpu_.reset();
  base_cpu_ = cpu_.cycles();
  held_ = cpu_.fault().has_value();
}

// CPUCS.CLK24OE is the one CPUCS bit a write stores as it stands, from the
// 8051 or the host alike.
void Controller::write_clk24oe(uint8_t value) {
  r(reg::CPUCS) = uint8_t((rv(reg::CPUCS) & ~bits::CPUCS_CLK24OE) | (value & bits::CPUCS_CLK24OE));
}

void Controller::write_cpucs_from_host(uint8_t value) {
  write_clk24oe(value);
  hold_cpu((value & bits::CPUCS_8051RES) != 0);
}

uint8_t Controller::peek(uint16_t addr) const {
  if (addr < usable_ram_top()) return ram_[addr];
  if (addr < kWindowStart) return 0;
  return register_value(addr);
}

uint8_t Controller::address() const { return rv(reg::FNADDR); }

bool Controller::renumerated() const { return (rv(reg::USBCS) & bits::USBCS_RENUM) != 0; }

}  // namespace an21xx
