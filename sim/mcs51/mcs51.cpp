// The core's run loop, reset, the SFR access path and fault reporting.
#include "mcs51_internal.h"

namespace mcs51 {

namespace {

// The SFRs of the controller's register map, with their reset values and the
// bits that cannot be written (they always read as in `reset`).
struct SfrInfo {
  uint8_t addr;
  uint8_t reset;
  uint8_t fixed;
};

constexpr SfrInfo kMapSfrs[] = {
#define AN21XX_SFR(name, addr, reset, fixed) {addr, reset, fixed},
#include "protocol/an21xx_regs.def"
#undef AN21XX_SFR
};

// Map SFRs of peripherals the core does not model (serial ports 0 and 1,
// timer 2): they go to the bus like any other address the core does not own.
constexpr uint8_t kBusSfrs[] = {0x98, 0x99, 0xC0, 0xC1, 0xC8, 0xCA, 0xCB, 0xCC, 0xCD};

constexpr bool core_owns(uint8_t addr) {
  for (uint8_t bus : kBusSfrs) {
    if (bus == addr) return false;
  }
  return true;
}

struct SfrTable {
  bool owned[128] = {};
  uint8_t reset[128] = {};
  uint8_t writable[128] = {};
  uint8_t ones[128] = {};
};

constexpr SfrTable make_sfr_table() {
  SfrTable t{};
  for (const SfrInfo& s : kMapSfrs) {
    if (!core_owns(s.addr)) continue;
    int i = s.addr - 0x80;
    t.owned[i] = true;
    t.reset[i] = s.reset;
    t.writable[i] = static_cast<uint8_t>(~s.fixed);
    t.ones[i] = s.reset & s.fixed;
  }
  return t;
}

constexpr SfrTable kSfrTable = make_sfr_table();

// SFR writes after which an interrupt decision may change.
bool affects_interrupts(uint8_t addr) {
  switch (addr) {
    case sfr::TCON:
    case sfr::IE:
    case sfr::IP:
    case sfr::EXIF:
    case sfr::EICON:
    case sfr::EIE:
    case sfr::EIP:
      return true;
    default:
      return false;
  }
}

bool is_unconditional_jump(uint8_t op) { return op == 0x80 || op == 0x02 || (op & 0x1F) == 0x01; }

}  // namespace

Cpu::Cpu(Bus& bus, CodeMemory code) : bus_(bus), code_(code) { reset(); }

void Cpu::reset() {
  auto iram = state_.iram;
  state_ = State{};
  state_.iram = iram;
  for (int i = 0; i < 128; ++i) {
    if (kSfrTable.owned[i]) state_.sfr[i] = kSfrTable.reset[i];
  }
  fault_.reset();
}

uint16_t Cpu::dptr() const {
  bool second = core_sfr(sfr::DPS) & 1;
  uint8_t low = core_sfr(second ? sfr::DPL1 : sfr::DPL0);
  uint8_t high = core_sfr(second ? sfr::DPH1 : sfr::DPH0);
  return static_cast<uint16_t>(high << 8 | low);
}

uint8_t Cpu::read_sfr(uint8_t addr) {
  if (kSfrTable.owned[addr - 0x80]) return state_.sfr[addr - 0x80];
  uint8_t value = 0xFF;
  if (!bus_.read_sfr(addr, value)) report_fault("read of unmodelled SFR 0x" + format_hex(addr, 2));
  return value;
}

void Cpu::write_sfr(uint8_t addr, uint8_t value) {
  int i = addr - 0x80;
  if (!kSfrTable.owned[i]) {
    if (!bus_.write_sfr(addr, value)) {
      report_fault("write of 0x" + format_hex(value, 2) + " to unmodelled SFR 0x" +
                   format_hex(addr, 2));
    }
    return;
  }
  uint8_t stored = static_cast<uint8_t>((value & kSfrTable.writable[i]) | kSfrTable.ones[i]);
  switch (addr) {
    case sfr::ACC:
      state_.sfr[sfr::PSW - 0x80] =
          static_cast<uint8_t>((state_.sfr[sfr::PSW - 0x80] & ~kP) | __builtin_parity(stored));
      break;
    case sfr::PSW:
      stored = static_cast<uint8_t>((stored & ~kP) | __builtin_parity(core_sfr(sfr::ACC)));
      break;
    case sfr::PCON:
      if (stored & kStop) report_fault("STOP mode (PCON.1) is not modelled");
      if (stored & kIdle) state_.idle = true;
      break;
    case sfr::IE:
    case sfr::IP:
    case sfr::EIE:
    case sfr::EIP:
      state_.holdoff = true;  // the next instruction runs before any interrupt
      break;
    default:
      break;
  }
  state_.sfr[i] = stored;
  if (addr == sfr::TCON || addr == sfr::TMOD) check_timer_modes();
  if (affects_interrupts(addr)) state_.irq_check = true;
}

// Counting pins and gating by INT0/INT1 have no pins to follow here.
void Cpu::check_timer_modes() {
  uint8_t tcon = core_sfr(sfr::TCON);
  uint8_t tmod = core_sfr(sfr::TMOD);
  if (((tcon & kTR0) && (tmod & 0x0C)) || ((tcon & kTR1) && (tmod & 0xC0))) {
    report_fault("timer counter or gate mode (TMOD C/T, GATE) is not modelled");
  }
}

void Cpu::report_fault(std::string what) {
  if (fault_) return;  // the first fault is the one that explains the run
  fault_ = Fault{insn_pc_, state_.cycles, std::move(what)};
}

void Cpu::wake() {
  state_.idle = false;
  core_sfr_ref(sfr::PCON) = static_cast<uint8_t>(core_sfr(sfr::PCON) & ~kIdle);
}

bool Cpu::fetch_instruction() {
  uint16_t pc = state_.pc;
  insn_pc_ = pc;
  // Fast path: all three possible bytes inside memory and clear of the autovector byte.
  if (pc + 3u <= code_.size && (pc > kAutovectorAddress || pc + 2u < kAutovectorAddress)) {
    const uint8_t* bytes = code_.bytes + pc;
    const uint8_t* loaded = code_.loaded + pc;
    int length = Exec::kLengths[bytes[0]];
    if (loaded[0] && (length < 2 || loaded[1]) && (length < 3 || loaded[2])) {
      insn_ = {bytes[0], bytes[1], bytes[2]};
      state_.pc = static_cast<uint16_t>(pc + length);
      return true;
    }
  }
  return fetch_instruction_checked();
}

bool Cpu::fetch_instruction_checked() {
  uint16_t pc = state_.pc;
  if (!Exec::code_loaded(*this, pc)) {
    report_fault("fetch from unloaded code address 0x" + format_hex(pc, 4));
    return false;
  }
  insn_[0] = code_.bytes[pc];
  int length = Exec::kLengths[insn_[0]];
  for (int i = 1; i < length; ++i) {
    uint16_t addr = static_cast<uint16_t>(pc + i);
    if (!Exec::code_loaded(*this, addr)) {
      report_fault("fetch from unloaded code address 0x" + format_hex(addr, 4));
      return false;
    }
    insn_[i] =
        addr == kAutovectorAddress ? bus_.fetch_autovector(code_.bytes[addr]) : code_.bytes[addr];
  }
  state_.pc = static_cast<uint16_t>(pc + length);
  return true;
}

int Cpu::step() {
  if (fault_) return 0;
  self_jump_ = false;
  int cycles;
  // A timer counts the cycles of the instruction that starts it from the next one on.
  bool timers_were_running = Exec::timers_running(*this);
  if (state_.irq_check && !state_.holdoff && Exec::take_interrupt(*this)) {
    cycles = Exec::kInterruptEntryCycles;
  } else if (state_.idle) {
    cycles = 1;
    state_.holdoff = false;  // an idle cycle ends the one-instruction wait as well
  } else {
    if (!fetch_instruction()) return 0;
    state_.holdoff = false;
    extra_cycles_ = 0;
    uint8_t op = insn_[0];
    Exec::kHandlers[op](*this, op);
    cycles = Exec::kCycles[op] + extra_cycles_;
    ++state_.instructions;
    self_jump_ = state_.pc == insn_pc_ && is_unconditional_jump(op);
  }
  state_.cycles += static_cast<uint64_t>(cycles);
  if (timers_were_running) Exec::tick_timers(*this, cycles);
  return cycles;
}

Stop Cpu::run_until(uint64_t cycle_limit, bool stop_on_self_jump) {
  while (state_.cycles < cycle_limit) {
    if (state_.idle && !state_.irq_check && !Exec::timers_running(*this)) {
      state_.cycles = cycle_limit;  // nothing can wake the core before the limit
      break;
    }
    step();
    if (fault_) return Stop::fault;
    if (stop_on_self_jump && self_jump_) return Stop::self_jump;
  }
  return fault_ ? Stop::fault : Stop::cycle_limit;
}

}  // namespace mcs51
