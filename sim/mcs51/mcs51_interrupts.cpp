// Interrupt requests, selection and entry, RETI, and timers 0 and 1.
//
// The one place that decides which interrupt is taken is take_interrupt():
// among the sources whose flag and enable are set (and EA), the highest level
// wins (resume above high above low), then natural order; it is taken only
// when its level is above every level already in service.
// INT0/INT1 have no pins here: raise() sets IE0/IE1 as a falling edge would;
// entry clears them only in edge mode (ITn=1), as the hardware does.
// Serial ports and timer 2 are not modelled, so their sources never request.
#include "mcs51_internal.h"

namespace mcs51 {

namespace {

struct Source {
  uint8_t flag_sfr, flag;
  uint8_t enable_sfr, enable;
  uint8_t priority_sfr, priority;  // priority_sfr 0: the resume source, above both levels
  uint8_t edge_mode;               // TCON bit that makes entry clear the flag; 0xFF: always
};

constexpr uint8_t kNever = 0;      // no modelled flag register
constexpr uint8_t kAlways = 0xFF;  // hardware clears the flag on entry
constexpr uint8_t kKeep = 0x00;    // software clears the flag

// Indexed by Interrupt (natural priority order).
constexpr Source kSources[kInterruptCount] = {
    {sfr::EICON, kRESI, sfr::EICON, kERESI, 0, 0, kKeep},
    {sfr::TCON, kIE0, sfr::IE, 0x01, sfr::IP, 0x01, kIT0},
    {sfr::TCON, kTF0, sfr::IE, 0x02, sfr::IP, 0x02, kAlways},
    {sfr::TCON, kIE1, sfr::IE, 0x04, sfr::IP, 0x04, kIT1},
    {sfr::TCON, kTF1, sfr::IE, 0x08, sfr::IP, 0x08, kAlways},
    {kNever, 0, sfr::IE, 0x10, sfr::IP, 0x10, kKeep},
    {kNever, 0, sfr::IE, 0x20, sfr::IP, 0x20, kKeep},
    {kNever, 0, sfr::IE, 0x40, sfr::IP, 0x40, kKeep},
    {sfr::EXIF, 0x10, sfr::EIE, 0x01, sfr::EIP, 0x01, kKeep},
    {sfr::EXIF, 0x20, sfr::EIE, 0x02, sfr::EIP, 0x02, kKeep},
    {sfr::EXIF, 0x40, sfr::EIE, 0x04, sfr::EIP, 0x04, kKeep},
    {sfr::EXIF, 0x80, sfr::EIE, 0x08, sfr::EIP, 0x08, kKeep},
    {sfr::EICON, 0x08, sfr::EIE, 0x10, sfr::EIP, 0x10, kKeep},
};

// Highest level in service, -1 when none.
int level_in_service(uint8_t in_service) {
  for (int level = 2; level >= 0; --level) {
    if (in_service & (1 << level)) return level;
  }
  return -1;
}

void clear_flag_on_entry(Cpu& c, const Source& s) {
  uint8_t& flags = Exec::sfr(c, s.flag_sfr);
  bool clears =
      s.edge_mode == kAlways || (s.edge_mode != kKeep && (Exec::sfr(c, sfr::TCON) & s.edge_mode));
  if (clears) flags = static_cast<uint8_t>(flags & ~s.flag);
}

}  // namespace

void Cpu::raise(Interrupt source) {
  const Source& s = kSources[static_cast<int>(source)];
  if (s.flag_sfr == kNever) {
    report_fault("interrupt source " + std::to_string(static_cast<int>(source)) +
                 " is not modelled");
    return;
  }
  uint8_t& flags = core_sfr_ref(s.flag_sfr);
  flags = static_cast<uint8_t>(flags | s.flag);
  // Resume restarts the clock whether or not its interrupt is enabled.
  if (source == Interrupt::resume) wake();
  state_.irq_check = true;
}

bool Exec::take_interrupt(Cpu& c) {
  c.state_.irq_check = false;
  if (!(sfr(c, sfr::IE) & kEA)) return false;
  int best = -1;
  int best_level = -1;
  for (int n = 0; n < kInterruptCount; ++n) {
    const Source& s = kSources[n];
    if (s.flag_sfr == kNever) continue;
    if (!(sfr(c, s.flag_sfr) & s.flag) || !(sfr(c, s.enable_sfr) & s.enable)) continue;
    int level = s.priority_sfr == 0 ? 2 : (sfr(c, s.priority_sfr) & s.priority) ? 1 : 0;
    if (level > best_level) {
      best = n;
      best_level = level;
    }
  }
  if (best < 0 || best_level <= level_in_service(c.state_.in_service)) return false;
  c.wake();
  c.insn_pc_ = c.state_.pc;
  push(c, static_cast<uint8_t>(c.state_.pc & 0xFF));
  push(c, static_cast<uint8_t>(c.state_.pc >> 8));
  c.state_.pc = kVectors[best];
  c.state_.in_service = static_cast<uint8_t>(c.state_.in_service | (1 << best_level));
  clear_flag_on_entry(c, kSources[best]);
  c.state_.irq_check = true;  // a source of a higher level may still interrupt this one
  return true;
}

void Exec::return_from_interrupt(Cpu& c) {
  uint8_t high = pop(c);
  uint8_t low = pop(c);
  c.state_.pc = static_cast<uint16_t>(high << 8 | low);
  int level = level_in_service(c.state_.in_service);
  if (level >= 0) c.state_.in_service = static_cast<uint8_t>(c.state_.in_service & ~(1 << level));
  c.state_.holdoff = true;  // one instruction of the interrupted code runs first
  c.state_.irq_check = true;
}

namespace {

void overflow(Cpu& c, uint8_t flag) {
  uint8_t& tcon = Exec::sfr(c, sfr::TCON);
  tcon = static_cast<uint8_t>(tcon | flag);
  c.state().irq_check = true;
}

// Counts `counts` ticks in timer `n` (0 or 1) in the given mode.
void count(Cpu& c, int n, int mode, int counts) {
  uint8_t& tl = Exec::sfr(c, n ? sfr::TL1 : sfr::TL0);
  uint8_t& th = Exec::sfr(c, n ? sfr::TH1 : sfr::TH0);
  uint8_t flag = n ? kTF1 : kTF0;
  for (int i = 0; i < counts; ++i) {
    switch (mode) {
      case 0:  // 13 bits: TH and the low five bits of TL
        tl = static_cast<uint8_t>((tl & 0xE0) | ((tl + 1) & 0x1F));
        if ((tl & 0x1F) == 0 && ++th == 0) overflow(c, flag);
        break;
      case 1:
        if (++tl == 0 && ++th == 0) overflow(c, flag);
        break;
      case 2:
        if (++tl == 0) {
          tl = th;
          overflow(c, flag);
        }
        break;
      default:  // mode 3 on timer 0: TL0 on TR0/TF0 here, TH0 handled separately
        if (++tl == 0) overflow(c, flag);
        break;
    }
  }
}

int prescaled_counts(Cpu& c, int n, int cycles) {
  uint8_t fast_bit = n ? 0x10 : 0x08;  // CKCON.TnM: count every cycle instead of every third
  if (Exec::sfr(c, sfr::CKCON) & fast_bit) return cycles;
  int total = c.state().timer_prescale[n] + cycles;
  c.state().timer_prescale[n] = static_cast<uint8_t>(total % 3);
  return total / 3;
}

}  // namespace

void Exec::tick_timers(Cpu& c, int cycles) {
  uint8_t tcon = sfr(c, sfr::TCON);
  if (!(tcon & (kTR0 | kTR1))) return;
  uint8_t tmod = sfr(c, sfr::TMOD);
  int mode0 = tmod & 0x03;
  int mode1 = (tmod >> 4) & 0x03;
  bool run0 = tcon & kTR0;
  bool run1 = tcon & kTR1;
  int counts0 = prescaled_counts(c, 0, cycles);
  int counts1 = prescaled_counts(c, 1, cycles);
  if (run0) count(c, 0, mode0, counts0);
  if (mode0 == 3) {
    // TH0 becomes an 8-bit timer on TR1/TF1, clocked like timer 0. Timer 1 could
    // then only clock a serial port, which is not modelled, so it holds.
    if (run1) {
      uint8_t& th0 = sfr(c, sfr::TH0);
      for (int i = 0; i < counts0; ++i) {
        if (++th0 == 0) overflow(c, kTF1);
      }
    }
    return;
  }
  if (run1 && mode1 != 3) count(c, 1, mode1, counts1);
}

}  // namespace mcs51
