// The 8051 core of the EZ-USB AN21xx controller: a DS80C320-style 4-clock core.
//
// Modelled: every opcode with its flags and this controller's cycle counts (one
// machine cycle = 4 clocks of 24 MHz; MUL and DIV take 5), both data pointers
// (DPS, `INC DPS` toggling SEL), MPAGE as the high address byte of `MOVX @Ri`,
// the MOVX stretch from CKCON.MD, the interrupt system (thirteen sources, two
// priority levels plus the resume interrupt above both, EXIF/EICON/EIE/EIP),
// IDLE in PCON, timers 0 and 1 (modes 0-3, CKCON.TnM clock choice, gated by TRn
// only). SFR reset values and read-only bits come from the controller's
// register map (protocol/an21xx_regs.def). P in PSW always follows A.
// Not modelled, and a fault when touched unless the bus claims the address: the
// serial ports, timer 2, STOP mode, timer counter/gate modes, SFR ports P0-P3
// (this controller has none).
//
// Interrupts: raise() sets a source's flag; INT0/INT1 have no pins, so their
// flags are set as by a falling edge. Entry is a hardware LCALL to the vector
// taking 1 machine cycle (the controller's documents give no figure; this is
// what s51's DS80C320 model charges). After RETI and after any write to IE, IP,
// EIE or EIP one more instruction runs before an interrupt is taken (the 8051
// rule; s51 applies it to RETI only).
//
// Every access to internal RAM, SFRs (bit instructions and read-modify-write
// included: the SFR write path sees the final byte, read once) and external
// data goes through one read and one write function each. SFRs the core does
// not own and all external data go to the Bus, which the controller model
// implements. A, B, PSW, SP and the data pointers, which instructions use
// implicitly, are core-owned and accessed in place. Program memory is read
// directly from a buffer the owner provides (the controller's RAM, shared with
// external data); only the fetch of the autovector byte at 0x0045 calls the bus.
//
// Faults (illegal opcode 0xA5, the stack pointer wrapping past 0xFF or below
// 0x00, a fetch or MOVC from memory never loaded, an access the core or bus
// does not model) are stored and stop the run; the state stays as it was when
// the faulting instruction ended.
#ifndef KODRIK_SIM_MCS51_MCS51_H
#define KODRIK_SIM_MCS51_MCS51_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace mcs51 {

// Addresses of the SFRs the core owns.
namespace sfr {
constexpr uint8_t SP = 0x81, DPL0 = 0x82, DPH0 = 0x83, DPL1 = 0x84, DPH1 = 0x85;
constexpr uint8_t DPS = 0x86, PCON = 0x87, TCON = 0x88, TMOD = 0x89;
constexpr uint8_t TL0 = 0x8A, TL1 = 0x8B, TH0 = 0x8C, TH1 = 0x8D;
constexpr uint8_t CKCON = 0x8E, SPC_FNC = 0x8F, EXIF = 0x91, MPAGE = 0x92;
constexpr uint8_t IE = 0xA8, IP = 0xB8, PSW = 0xD0, EICON = 0xD8;
constexpr uint8_t ACC = 0xE0, EIE = 0xE8, B = 0xF0, EIP = 0xF8;
}  // namespace sfr

// Interrupt sources in natural priority order (index = order); the vector of
// source n is kVectors[n].
enum class Interrupt : uint8_t {
  resume,
  int0,
  timer0,
  int1,
  timer1,
  serial0,
  timer2,
  serial1,
  usb,
  i2c,
  int4,
  int5,
  int6
};
constexpr int kInterruptCount = 13;
constexpr std::array<uint16_t, kInterruptCount> kVectors = {
    0x33, 0x03, 0x0B, 0x13, 0x1B, 0x23, 0x2B, 0x3B, 0x43, 0x4B, 0x53, 0x5B, 0x63};

// Code address whose instruction fetch the bus may replace (autovectoring).
constexpr uint16_t kAutovectorAddress = 0x0045;

struct Fault {
  uint16_t pc = 0;     // address of the instruction that faulted
  uint64_t cycle = 0;  // machine cycle count when it was detected
  std::string what;
};

// The owner's side of the core: external data, SFRs the core does not own and
// the autovector hook. read_sfr/write_sfr return false for an address the bus
// does not model; the core then reports a fault. A bus may also call
// Cpu::report_fault itself (for instance on an unmodelled xdata register).
class Bus {
 public:
  virtual ~Bus() = default;
  virtual uint8_t read_xdata(uint16_t addr) = 0;
  virtual void write_xdata(uint16_t addr, uint8_t value) = 0;
  virtual bool read_sfr(uint8_t addr, uint8_t& value) = 0;
  virtual bool write_sfr(uint8_t addr, uint8_t value) = 0;
  // Instruction fetch of kAutovectorAddress; `stored` is the byte in memory.
  virtual uint8_t fetch_autovector(uint8_t stored) = 0;
};

// Program memory as the owner provides it. `loaded[i]` is nonzero once byte i
// holds something written (by a loader or by the program itself); fetching an
// unloaded byte or one at or above `size` is a fault.
struct CodeMemory {
  const uint8_t* bytes = nullptr;
  const uint8_t* loaded = nullptr;
  uint32_t size = 0;
};

// Everything that changes while the core runs: a snapshot is a copy.
struct State {
  std::array<uint8_t, 256> iram{};
  std::array<uint8_t, 128> sfr{};  // core-owned SFRs, sfr[addr - 0x80]
  uint16_t pc = 0;
  uint64_t cycles = 0;        // machine cycles since reset
  uint64_t instructions = 0;  // instructions executed since reset
  uint8_t in_service = 0;     // bit 0 low level, bit 1 high level, bit 2 resume
  bool idle = false;
  bool holdoff = false;  // an interrupt waits one instruction after RETI or an IE/IP write
  std::array<uint8_t, 2> timer_prescale{};  // cycles toward the next count at CLK24/12
  bool irq_check = true;  // an interrupt may be takeable: evaluate before the next instruction
};

enum class Stop { cycle_limit, fault, self_jump };

class Cpu {
 public:
  Cpu(Bus& bus, CodeMemory code);

  // Power-on / 8051RES release: SFRs to their reset values, PC 0, IRAM kept.
  void reset();

  // One instruction or one interrupt entry (or one idle cycle); returns the
  // machine cycles it took. Does nothing and returns 0 once a fault is stored.
  int step();

  // Steps until the cycle counter reaches `cycle_limit`, a fault is stored, or
  // (when asked) an instruction jumps to itself, e.g. `SJMP $`.
  Stop run_until(uint64_t cycle_limit, bool stop_on_self_jump = false);

  // Interrupt inputs. raise() sets the source's flag as its edge would
  // (USB: EXIF.4, resume: EICON.4, INT0/1: IE0/IE1, timers: TFn ...); a raise
  // also ends IDLE when the source is enabled (resume always does).
  void raise(Interrupt source);
  void raise_usb() { raise(Interrupt::usb); }
  void raise_resume() { raise(Interrupt::resume); }

  // Called by the bus (or the core) when an access is not modelled.
  void report_fault(std::string what);
  const std::optional<Fault>& fault() const { return fault_; }

  // The one access path for each space; instructions use these too.
  uint8_t read_iram(uint8_t addr) const { return state_.iram[addr]; }
  void write_iram(uint8_t addr, uint8_t value) { state_.iram[addr] = value; }
  uint8_t read_sfr(uint8_t addr);
  void write_sfr(uint8_t addr, uint8_t value);
  uint8_t read_xdata(uint16_t addr) { return bus_.read_xdata(addr); }
  void write_xdata(uint16_t addr, uint8_t value) { bus_.write_xdata(addr, value); }

  State& state() { return state_; }
  const State& state() const { return state_; }
  void set_code(CodeMemory code) { code_ = code; }

  // Convenience views of the register file.
  uint8_t a() const { return core_sfr(sfr::ACC); }
  uint8_t b() const { return core_sfr(sfr::B); }
  uint8_t psw() const { return core_sfr(sfr::PSW); }
  uint8_t sp() const { return core_sfr(sfr::SP); }
  uint16_t dptr() const;  // the pointer DPS selects
  uint8_t reg(int n) const { return state_.iram[(psw() & 0x18) + n]; }
  uint16_t pc() const { return state_.pc; }
  uint64_t cycles() const { return state_.cycles; }
  uint64_t instructions() const { return state_.instructions; }
  bool idle() const { return state_.idle; }

 private:
  uint8_t core_sfr(uint8_t addr) const { return state_.sfr[addr - 0x80]; }
  uint8_t& core_sfr_ref(uint8_t addr) { return state_.sfr[addr - 0x80]; }

  friend struct Exec;  // the instruction handlers (mcs51_ops.cpp)

  bool fetch_instruction();
  bool fetch_instruction_checked();
  void wake();
  void check_timer_modes();

  Bus& bus_;
  CodeMemory code_;
  State state_;
  std::optional<Fault> fault_;
  uint16_t insn_pc_ = 0;           // start of the instruction being executed
  std::array<uint8_t, 3> insn_{};  // its bytes, fetched once (autovector applied)
  int extra_cycles_ = 0;           // MOVX stretch of the instruction
  bool self_jump_ = false;         // it was an unconditional jump to itself
};

}  // namespace mcs51

#endif
