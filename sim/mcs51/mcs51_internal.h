// Pieces shared by the core's source files: the instruction handlers see the
// CPU through Exec, a friend of Cpu, so the public interface stays small.
#ifndef KODRIK_SIM_MCS51_MCS51_INTERNAL_H
#define KODRIK_SIM_MCS51_MCS51_INTERNAL_H

#include <cstdio>

#include "mcs51.h"

namespace mcs51 {

inline std::string format_hex(unsigned value, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// PSW bits.
constexpr uint8_t kCY = 0x80, kAC = 0x40, kOV = 0x04, kP = 0x01;
// IE / TCON / PCON / EICON bits the core acts on.
constexpr uint8_t kEA = 0x80;
constexpr uint8_t kTF1 = 0x80, kTR1 = 0x40, kTF0 = 0x20, kTR0 = 0x10;
constexpr uint8_t kIE1 = 0x08, kIT1 = 0x04, kIE0 = 0x02, kIT0 = 0x01;
constexpr uint8_t kIdle = 0x01, kStop = 0x02;
constexpr uint8_t kERESI = 0x20, kRESI = 0x10;

struct Exec {
  using Handler = void (*)(Cpu&, uint8_t opcode);
  static const std::array<Handler, 256> kHandlers;
  static const std::array<uint8_t, 256> kCycles;   // base machine cycles (MOVX without stretch)
  static const std::array<uint8_t, 256> kLengths;  // instruction length in bytes

  // Interrupt machinery (mcs51_interrupts.cpp).
  // The controller's documents give no entry latency; one cycle (then the LJMP
  // at the vector) is what s51's DS80C320 model charges.
  static constexpr int kInterruptEntryCycles = 1;
  static bool timers_running(const Cpu& c) {
    return (c.state_.sfr[sfr::TCON - 0x80] & (kTR0 | kTR1)) != 0;
  }
  static bool take_interrupt(Cpu& c);
  static void tick_timers(Cpu& c, int cycles);
  static void return_from_interrupt(Cpu& c);

  static uint8_t& sfr(Cpu& c, uint8_t addr) { return c.state_.sfr[addr - 0x80]; }
  static bool code_loaded(const Cpu& c, uint16_t addr) {
    return addr < c.code_.size && c.code_.loaded[addr] != 0;
  }
  static uint8_t grow_stack(Cpu& c);  // SP + 1, returned
  static void push(Cpu& c, uint8_t value);
  static uint8_t pop(Cpu& c);

  // What the handlers need of the instruction being executed.
  static uint8_t operand1(const Cpu& c) { return c.insn_[1]; }
  static uint8_t operand2(const Cpu& c) { return c.insn_[2]; }
  static void add_cycles(Cpu& c, int cycles) { c.extra_cycles_ += cycles; }
  static uint8_t read_code(Cpu& c, uint16_t addr);  // MOVC
};

}  // namespace mcs51

#endif
