// The register window as the 8051 sees it: reads, writes and their side
// effects, and the one place that computes the USB interrupt (INT2).
#include <cstdio>
#include <string>

#include "an21xx.h"
#include "regmap.h"

namespace an21xx {

// Only registers listed in the table get a reset value; other window bytes keep what they held.
void Controller::reset_registers() {
  int count = 0;
  const RegisterInfo* regs = registers(count);
  for (int i = 0; i < count; ++i) r(regs[i].addr) = regs[i].reset;
}

// snprintf cuts the message to the 128-byte buffer.
void Controller::unmodelled(uint16_t addr, const char* why) {
  char text[128];
  const RegisterInfo* info = find_register(addr);
  if (info)
    std::snprintf(text, sizeof text, "xdata 0x%04X (%s): %s", addr, info->name, why);
  else
    std::snprintf(text, sizeof text, "xdata 0x%04X: %s", addr, why);
  cpu_.report_fault(text);
}

// Pin levels: driven bits show the latch, the others what the board drives.
uint8_t Controller::pins(uint16_t out, uint16_t oe, uint8_t inputs) const {
  // OUTA 0x0F, OEA 0x03 and inputs 0xF0 give 0x03 | 0xF0 = 0xF3.
  return uint8_t((rv(out) & rv(oe)) | (inputs & ~rv(oe)));
}

// ---- USB interrupt requests
// Request bits in autovector order: USBIRQ bits 0-4 at 0-4, then INn at
// 6 + 2n and OUTn at 7 + 2n (index 5 is IBN, absent on the AN2131).
uint32_t Controller::usb_pending() const {
  // Only USBIRQ bits 0-4 take part; higher bits never raise INT2.
  uint32_t pending = uint32_t(rv(reg::USBIRQ) & rv(reg::USBIEN) & 0x1F);
  uint8_t in = rv(reg::IN07IRQ) & rv(reg::IN07IEN);
  uint8_t out = rv(reg::OUT07IRQ) & rv(reg::OUT07IEN);
  for (int n = 0; n < 8; ++n) {
    // E.g. IN2 lands at bit 10 and OUT2 at bit 11.
    if (in & (1u << n)) pending |= 1u << (6 + 2 * n);
    if (out & (1u << n)) pending |= 1u << (7 + 2 * n);
  }
  return pending;
}

int Controller::ivec_index() const {
  uint32_t pending = usb_pending();
  // The lowest set index wins; 22 bits cover up to OUT7 at 7 + 14 = 21. With nothing pending the
  // result is 0, the same as index 0.
  for (int i = 0; i < 22; ++i)
    if (pending & (1u << i)) return i;
  return 0;
}

// INT2 is an edge into EXIF.4: a newly pending enabled request makes one, and
// so does firmware clearing one request while another enabled one is still
// pending (which is why handlers clear EXIF before the request bit).
void Controller::update_usb_interrupt(uint32_t before, bool firmware_cleared) {
  uint32_t after = usb_pending();
  // Before {bit 0}, after {bit 0, bit 6} is a new request and an edge; firmware clearing bit 0
  // while bit 6 stays also gives an edge.
  bool edge = (after & ~before) != 0 || (firmware_cleared && after != 0);
  // While held_ is set no edge reaches the CPU, and a request already pending then makes no later
  // edge on its own.
  if (edge && !held_) cpu_.raise_usb();
}

void Controller::set_irq(uint16_t irq_reg, uint8_t mask) {
  uint32_t before = usb_pending();
  r(irq_reg) |= mask;
  update_usb_interrupt(before, false);
}

// ---- TOGCTL: select an endpoint, read its toggle in Q, R/S reset/set it.
uint8_t Controller::togctl_value() const {
  bool in = (togctl_select_ & bits::TOGCTL_IO) != 0;
  int ep = togctl_select_ & bits::TOGCTL_EP;
  // toggles_[1] holds IN endpoints and toggles_[0] OUT; Q shows the selected endpoint's toggle.
  return uint8_t(togctl_select_ | (toggles_[in ? 1 : 0][ep] ? bits::TOGCTL_Q : 0));
}

void Controller::write_togctl(uint8_t value) {
  // R is applied before S, so a write with both bits leaves the toggle set.
  togctl_select_ = value & (bits::TOGCTL_IO | bits::TOGCTL_EP);
  bool in = (value & bits::TOGCTL_IO) != 0;
  int ep = value & bits::TOGCTL_EP;
  if (value & bits::TOGCTL_R) toggles_[in ? 1 : 0][ep] = false;
  if (value & bits::TOGCTL_S) toggles_[in ? 1 : 0][ep] = true;
}

// ---- AUTOPTR: the address AUTODATA reaches; each AUTODATA access steps it on.
uint16_t Controller::autoptr() const {
  return uint16_t(rv(reg::AUTOPTRH) << 8 | rv(reg::AUTOPTRL));
}

void Controller::set_autoptr(uint16_t ptr) {
  r(reg::AUTOPTRH) = uint8_t(ptr >> 8);
  r(reg::AUTOPTRL) = uint8_t(ptr);
}

// AUTOPTR aimed at AUTODATA would make the access reach itself without end.
bool Controller::autoptr_usable(uint16_t ptr) {
  if (ptr != reg::AUTODATA) return true;
  unmodelled(reg::AUTODATA, "AUTOPTR points at AUTODATA itself");
  return false;
}

void Controller::write_usbcs(uint8_t value) {
  uint8_t v = rv(reg::USBCS);
  // WAKESRC is write-one-to-clear: writing 1 clears it, writing 0 keeps it.
  if (value & bits::USBCS_WAKESRC) v &= uint8_t(~bits::USBCS_WAKESRC);
  constexpr uint8_t kWritable =
      bits::USBCS_DISCON | bits::USBCS_DISCOE | bits::USBCS_RENUM | bits::USBCS_SIGRSUME;
  // Only the four writable bits come from value; the rest keep their state.
  v = uint8_t((v & ~kWritable) | (value & kWritable));
  r(reg::USBCS) = v;
  if ((v & bits::USBCS_SIGRSUME) && suspended_) suspended_ = false;  // remote wake-up
  // Called after every write, so DISCON and RENUM changes reach the bus at once.
  update_attach();
}

uint8_t Controller::register_value(uint16_t addr) const {
  switch (addr) {
    case reg::PINSA:
      return pins(reg::OUTA, reg::OEA, 0xFF);
    case reg::PINSB:
      return pins(reg::OUTB, reg::OEB, 0xFF);
    case reg::PINSC:
      // With no board connected, port C inputs read all high.
      return pins(reg::OUTC, reg::OEC, pins_ ? pins_->port_c_inputs(now()) : uint8_t(0xFF));
    case reg::IVEC:
      // The index is scaled by 4; e.g. index 6 (IN0) reads 0x18.
      return uint8_t(ivec_index() << 2);
    case reg::TOGCTL:
      return togctl_value();
    case reg::IN07VAL:
    case reg::OUT07VAL:
      // Bit 0 always reads 1, so endpoint 0 is always valid whatever was written.
      return rv(addr) | 0x01;
    default:
      return rv(addr);
  }
}

bool Controller::register_is_modelled(uint16_t addr) {
  switch (addr) {
    case reg::PINSA:
    case reg::PINSB:
    case reg::PINSC:
    case reg::IVEC:
    case reg::TOGCTL:
    case reg::IN07VAL:
    case reg::OUT07VAL:
    case reg::CPUCS:
    case reg::PORTACFG:
    case reg::PORTBCFG:
    case reg::PORTCCFG:
    case reg::OUTA:
    case reg::OUTB:
    case reg::OUTC:
    case reg::OEA:
    case reg::OEB:
    case reg::OEC:
    case reg::ISOCTL:
    case reg::IN07IRQ:
    case reg::OUT07IRQ:
    case reg::USBIRQ:
    case reg::IN07IEN:
    case reg::OUT07IEN:
    case reg::USBIEN:
    case reg::USBBAV:
    case reg::BPADDRH:
    case reg::BPADDRL:
    case reg::SUDPTRH:
    case reg::SUDPTRL:
    case reg::USBCS:
    case reg::USBFRAMEL:
    case reg::USBFRAMEH:
    case reg::FNADDR:
    case reg::USBPAIR:
    case reg::INISOVAL:
    case reg::OUTISOVAL:
    case reg::FASTXFR:
    case reg::AUTOPTRH:
    case reg::AUTOPTRL:
      return true;
    default:
      break;
  }
  // 0x7FC4 would be OUT0's CS slot, which endpoint 0 does not have.
  if (addr >= reg::EP0CS && addr <= reg::OUT7BC && addr != 0x7FC4) return true;
  return addr >= reg::SETUPDAT && addr < reg::SETUPDAT + 8;
}

uint8_t Controller::read_register(uint16_t addr) {
  if (addr == reg::AUTODATA) {
    uint16_t ptr = autoptr();
    // On a bad pointer the read returns 0xFF and AUTOPTR does not move.
    if (!autoptr_usable(ptr)) return 0xFF;
    uint8_t value = read_xdata(ptr);
    // The pointer steps after the access and wraps at 16 bits.
    set_autoptr(uint16_t(ptr + 1));
    return value;
  }
  if (register_is_modelled(addr)) return register_value(addr);
  unmodelled(addr, find_register(addr) ? "register not modelled" : "no register at this address");
  return 0xFF;
}

void Controller::write_register(uint16_t addr, uint8_t value) {
  switch (addr) {
    case reg::CPUCS:
      // The write is dropped whole; write_clk24oe is not called.
      if (value & bits::CPUCS_8051RES) {
        unmodelled(addr, "the 8051 set 8051RES on itself");
        return;
      }
      write_clk24oe(value);
      return;
    case reg::PORTACFG:
    case reg::PORTBCFG:
    case reg::PORTCCFG:
      // The value is still stored after the report, so firmware reads back what it wrote.
      if (value != 0) unmodelled(addr, "alternate pin functions are not modelled");
      r(addr) = value;
      return;
    case reg::OUTC:
    case reg::OEC: {
      uint8_t old = rv(addr);
      r(addr) = value;
      // The board hears of a change only when the byte actually changed, and always gets the
      // current latch and enable together.
      if (old != value && pins_) pins_->port_c_changed(rv(reg::OUTC), rv(reg::OEC), now());
      return;
    }
    case reg::FASTXFR:
      if (value != 0) unmodelled(addr, "fast transfers are not modelled");
      r(addr) = value;
      return;
    case reg::USBBAV:
      if (value & bits::USBBAV_BPEN) unmodelled(addr, "the breakpoint unit is not modelled");
      // BREAK is write-one-to-clear, the other three bits are written directly: with BREAK set,
      // writing BREAK|AVEN clears BREAK and sets AVEN.
      r(addr) = uint8_t((rv(addr) & bits::USBBAV_BREAK & ~value) |
                        (value & (bits::USBBAV_AVEN | bits::USBBAV_BPEN | bits::USBBAV_BPPULSE)));
      return;
    case reg::OUTA:
    case reg::OUTB:
    case reg::OEA:
    case reg::OEB:
    case reg::ISOCTL:
    case reg::BPADDRH:
    case reg::BPADDRL:
    case reg::SUDPTRH:
    case reg::USBPAIR:
    case reg::INISOVAL:
    case reg::OUTISOVAL:
    case reg::AUTOPTRH:
    case reg::AUTOPTRL:
    case reg::IN07VAL:
    case reg::OUT07VAL:
      r(addr) = value;
      return;
    case reg::IN07IEN:
    case reg::OUT07IEN:
    case reg::USBIEN: {
      uint32_t before = usb_pending();
      r(addr) = value;
      update_usb_interrupt(before, false);
      return;
    }
    case reg::IN07IRQ:
    case reg::OUT07IRQ:
    case reg::USBIRQ: {
      uint32_t before = usb_pending();
      // Counts as a clear only if value hits a bit that was set; writing 1 to a clear bit makes no
      // edge.
      bool cleared = (rv(addr) & value) != 0;
      r(addr) &= uint8_t(~value);
      update_usb_interrupt(before, cleared);
      return;
    }
    case reg::SUDPTRL:
      r(addr) = value;
      // SUDPTRH must be written before SUDPTRL, as the transfer starts on this write.
      start_sudptr_transfer();
      return;
    case reg::USBCS:
      write_usbcs(value);
      return;
    case reg::TOGCTL:
      write_togctl(value);
      return;
    case reg::AUTODATA: {
      uint16_t ptr = autoptr();
      if (!autoptr_usable(ptr)) return;
      write_xdata(ptr, value);
      set_autoptr(uint16_t(ptr + 1));
      return;
    }
    case reg::PINSA:
    case reg::PINSB:
    case reg::PINSC:
    case reg::IVEC:
    case reg::USBFRAMEL:
    case reg::USBFRAMEH:
    case reg::FNADDR:
      return;  // read only
    default:
      break;
  }
  // Endpoint registers are handled by write_endpoint_register; a write it takes goes no further.
  if (write_endpoint_register(addr, value)) return;
  if (addr >= reg::SETUPDAT && addr < reg::SETUPDAT + 8) return;  // read only
  unmodelled(addr, find_register(addr) ? "register not modelled" : "no register at this address");
}

// ---- The 8051's external data space
void Controller::no_memory(uint16_t addr, const char* access) {
  char text[128];
  // Addresses below ram_size_ but above the usable top are RAM kept for the endpoint buffers.
  if (addr < ram_size_)
    std::snprintf(text, sizeof text,
                  "xdata %s of 0x%04X: RAM above 0x1B3F holds the endpoint buffers", access, addr);
  else
    std::snprintf(text, sizeof text, "xdata %s of 0x%04X: no memory there", access, addr);
  cpu_.report_fault(text);
}

uint8_t Controller::read_xdata(uint16_t addr) {
  if (addr < usable_ram_top()) return ram_[addr];
  // Buffer space is raw memory with no side effects; only addresses from kBuffersEnd up go through
  // register handling.
  if (addr >= kWindowStart && addr < kBuffersEnd) return rv(addr);
  if (addr >= kWindowStart) return read_register(addr);
  no_memory(addr, "read");
  return 0xFF;
}

void Controller::write_xdata(uint16_t addr, uint8_t value) {
  if (addr < usable_ram_top()) {
    write_ram(addr, value);
    return;
  }
  if (addr >= kWindowStart && addr < kBuffersEnd) {
    r(addr) = value;
    return;
  }
  if (addr >= kWindowStart) {
    write_register(addr, value);
    return;
  }
  no_memory(addr, "write");
}

// The core owns every SFR of this controller; the rest (serial ports, timer
// 2, P0-P3, which this chip lacks) are not modelled.
bool Controller::read_sfr(uint8_t, uint8_t&) { return false; }
bool Controller::write_sfr(uint8_t, uint8_t) { return false; }

uint8_t Controller::fetch_autovector(uint8_t stored) {
  // With AVEN off the stored vector byte is returned unchanged; with it on the index times 4
  // replaces it.
  if (!(rv(reg::USBBAV) & bits::USBBAV_AVEN)) return stored;
  return uint8_t(ivec_index() << 2);
}

}  // namespace an21xx
