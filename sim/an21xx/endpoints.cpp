// Endpoint registers (EP0CS, byte counts, INnCS/OUTnCS) and the device side
// of bulk/interrupt endpoints 1-7: arming, busy bits, stall, pairing.
#include <algorithm>
#include <cstdio>

#include "an21xx.h"
#include "regmap.h"

namespace an21xx {
namespace {

// USBPAIR bit that pairs `ep` (2, 4 or 6) with ep + 1; 0 for other endpoints.
uint8_t pair_bit(int ep, bool in) {
  if (ep != 2 && ep != 4 && ep != 6) return 0;
  // IN pairs use bits 0-2 and OUT pairs bits 3-5. Endpoint 4 OUT gives 4/2 - 1 + 3 = 4, which is
  // 0x10.
  int shift = ep / 2 - 1 + (in ? 0 : 3);
  return uint8_t(1u << shift);
}

}  // namespace

int Controller::capacity(int ep, bool in) const {
  uint8_t bit = pair_bit(ep, in);
  // Odd endpoints and unpaired even ones have one buffer.
  return bit && (rv(reg::USBPAIR) & bit) ? 2 : 1;
}

bool Controller::is_pair_follower(int ep, bool in) const {
  // For endpoint 1, pair_bit(0) is 0, so only endpoints 3, 5 and 7 can follow.
  uint8_t bit = pair_bit(ep - 1, in);
  return bit && (rv(reg::USBPAIR) & bit);
}

bool Controller::endpoint_valid(int ep, bool in) const {
  // Bit 0 is forced, so endpoint 0 is valid in both directions.
  uint8_t valid = rv(in ? reg::IN07VAL : reg::OUT07VAL) | 0x01;
  return (valid & (1u << ep)) != 0;
}

void Controller::refresh_in_busy(int ep) {
  bool busy = in_[ep].queued >= capacity(ep, true);
  uint8_t& cs = r(in_cs(ep));
  cs = uint8_t(busy ? (cs | bits::EPCS_BSY) : (cs & ~bits::EPCS_BSY));
}

void Controller::refresh_out_busy(int ep) {
  // Busy means waiting on the host: no packet held and at least one buffer armed.
  bool busy = out_[ep].held_count == 0 && out_[ep].armed > 0;
  uint8_t& cs = r(out_cs(ep));
  cs = uint8_t(busy ? (cs | bits::EPCS_BSY) : (cs & ~bits::EPCS_BSY));
}

void Controller::arm_in(int ep, uint8_t count) {
  InEndpoint& e = in_[ep];
  Packet& p = e.queue[e.queued++];
  // The data is copied out of the window when the buffer is armed, so the 8051 may refill it at
  // once. The caller must first check queued against capacity.
  std::copy_n(&window_[in_buffer(ep) - kWindowStart], count, p.data.begin());
  p.length = count;
  r(in_bc(ep)) = count;
  refresh_in_busy(ep);
}

void Controller::disarm_in(int ep) {
  in_[ep].queued = 0;
  refresh_in_busy(ep);
}

// The 8051 hands the buffer it has read back to the host: with packets held it
// releases the oldest (and shows the next one), otherwise it arms every buffer.
void Controller::arm_out(int ep) {
  OutEndpoint& e = out_[ep];
  if (e.held_count > 0) {
    e.held[0] = e.held[1];
    --e.held_count;
    ++e.armed;
    if (e.held_count > 0) show_held_out(ep);
  } else {
    // With nothing held, the armed count is set to every buffer rather than added to.
    e.armed = capacity(ep, false);
  }
  refresh_out_busy(ep);
}

void Controller::show_held_out(int ep) {
  const Packet& p = out_[ep].held[0];
  std::copy_n(p.data.begin(), p.length, &window_[out_buffer(ep) - kWindowStart]);
  r(out_bc(ep)) = p.length;
}

bool Controller::write_endpoint_register(uint16_t addr, uint8_t value) {
  if (addr == reg::EP0CS) {
    uint8_t v = rv(addr);
    // HSNAK is cleared by writing 1; writing 0 leaves it as it is.
    if (value & bits::EP0CS_HSNAK) v &= uint8_t(~bits::EP0CS_HSNAK);
    v = uint8_t((v & ~bits::EP0CS_EP0STALL) | (value & bits::EP0CS_EP0STALL));
    r(addr) = v;
    return true;
  }
  if (addr == reg::IN0BC) {
    if (value > kMaxPacket)
      unmodelled(addr, "byte count above 64");
    else if (rv(reg::EP0CS) & bits::EP0CS_IN0BSY)
      unmodelled(addr, "IN0BUF armed while still busy");
    // The write still takes effect after an unmodelled report.
    r(addr) = value;
    r(reg::EP0CS) |= bits::EP0CS_IN0BSY;
    return true;
  }
  if (addr == reg::OUT0BC) {
    // The value written is ignored; any write arms OUT0BUF.
    r(reg::EP0CS) |= bits::EP0CS_OUT0BSY;
    return true;
  }
  // IN registers sit below 0x7FC4 and OUT registers from it, each endpoint with a CS then a BC
  // byte. For example, EP0CS + 5 gives offset 5, endpoint 2 and, being odd, a byte count.
  bool in = addr < 0x7FC4;
  int offset = addr - (in ? reg::EP0CS : 0x7FC4);
  int ep = offset / 2;
  if (addr < reg::IN1CS || addr > reg::OUT7BC || ep == 0) return false;
  bool is_cs = (offset % 2) == 0;
  if (is_cs) {
    uint8_t& cs = r(addr);
    // Only STL is stored. Writing BSY to an IN CS drops the queued packets.
    cs = uint8_t((cs & ~bits::EPCS_STL) | (value & bits::EPCS_STL));
    if (in && (value & bits::EPCS_BSY)) disarm_in(ep);
    return true;
  }
  if (is_pair_follower(ep, in)) return true;  // the pair is driven from the even endpoint
  // The value written to an OUT byte count is ignored; the write alone re-arms.
  if (!in) {
    arm_out(ep);
    return true;
  }
  // Refused writes arm nothing.
  if (value > kMaxPacket) {
    unmodelled(addr, "byte count above 64");
  } else if (in_[ep].queued >= capacity(ep, true)) {
    unmodelled(addr, "IN buffer armed while still busy");
  } else {
    arm_in(ep, value);
  }
  return true;
}

// ---- Host transactions on endpoints 1-7
Handshake Controller::host_out_bulk(int ep, const uint8_t* data, size_t length) {
  if (r(out_cs(ep)) & bits::EPCS_STL) return Handshake::stall;
  OutEndpoint& e = out_[ep];
  // A follower always NAKs, since its pair is served from the even endpoint.
  if (is_pair_follower(ep, false) || e.armed == 0) return Handshake::nak;
  Packet& p = e.held[e.held_count++];
  std::copy_n(data, length, p.data.begin());
  p.length = uint8_t(length);
  --e.armed;
  // Only a first held packet is shown in the window. A second waits until arm_out releases the
  // first.
  if (e.held_count == 1) show_held_out(ep);
  refresh_out_busy(ep);
  // toggles_[0] holds the OUT toggles and flips on each ACKed packet; incoming toggles are not
  // checked.
  toggles_[0][ep] = !toggles_[0][ep];
  ++counters_.out_packets;
  set_irq(reg::OUT07IRQ, uint8_t(1u << ep));
  return Handshake::ack;
}

Handshake Controller::host_in_bulk(int ep, uint8_t* data, size_t& length) {
  length = 0;
  if (r(in_cs(ep)) & bits::EPCS_STL) return Handshake::stall;
  InEndpoint& e = in_[ep];
  if (is_pair_follower(ep, true) || e.queued == 0) return Handshake::nak;
  // The packet is copied out before the queue shifts down, because the shift overwrites slot 0.
  const Packet p = e.queue[0];
  e.queue[0] = e.queue[1];
  --e.queued;
  std::copy_n(p.data.begin(), p.length, data);
  length = p.length;
  refresh_in_busy(ep);
  toggles_[1][ep] = !toggles_[1][ep];
  ++counters_.in_packets;
  set_irq(reg::IN07IRQ, uint8_t(1u << ep));
  return Handshake::ack;
}

}  // namespace an21xx
