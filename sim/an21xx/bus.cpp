// The host's side of the USB bus: attach state, bus reset, suspend/resume,
// SOF, single transactions and whole transfers with the bus-time rule of
// an21xx.h.
#include <algorithm>

#include "an21xx.h"
#include "regmap.h"

namespace an21xx {
namespace {

// Every transaction pays this fixed cost on top of its payload, so a 64-byte OUT takes (13 + 64) *
// 4 = 308 cycles and a setup packet (13 + 8) * 4 = 84.
constexpr size_t kTransactionOverhead = 13;  // bytes of token, PIDs, CRC, handshake, gaps
// 12 Mbit/s is 1.5 Mbyte/s, and 6,000,000 / 1,500,000 gives 4 cycles per byte.
constexpr uint64_t kCyclesPerWireByte = 4;   // 12 Mbit/s at 6 MHz
constexpr uint64_t kResetTime = 10 * kCyclesPerMs;
constexpr uint64_t kResumeTime = 20 * kCyclesPerMs;
constexpr uint64_t kSuspendTime = 3 * kCyclesPerMs;

}  // namespace

// A change in either direction disables the port, clears the address and the EP0 state, so after a
// reconnect the device answers nothing until the host resets it. The early return keeps repeated
// calls with an unchanged USBCS from counting a connection twice.
void Controller::update_attach() {
  uint8_t cs = rv(reg::USBCS);
  bool now_attached = (cs & bits::USBCS_DISCOE) && !(cs & bits::USBCS_DISCON);
  if (now_attached == attached_) return;
  attached_ = now_attached;
  port_enabled_ = false;
  suspended_ = false;
  r(reg::FNADDR) = 0;
  address_pending_ = false;
  ep0_ = Ep0{};
  if (attached_) ++connections_;
}

bool Controller::answers(uint8_t address) const {
  // port_enabled_ is set only at the end of bus_reset, so a freshly attached device ignores every
  // packet until it has been reset.
  return attached_ && port_enabled_ && !suspended_ && address == rv(reg::FNADDR);
}

void Controller::spend_wire_time(size_t payload) {
  // Time passes through run_cycles, so the 8051 runs and SOFs can fall due while the transaction
  // is on the wire.
  run_cycles((kTransactionOverhead + payload) * kCyclesPerWireByte);
}

void Controller::sof() {
  // The frame number is 11 bits and wraps from 2047 to 0. For example, frame 0x5A3 is stored as
  // USBFRAMEL 0xA3 and USBFRAMEH 0x05.
  frame_ = uint16_t((frame_ + 1) & 0x7FF);
  r(reg::USBFRAMEL) = uint8_t(frame_);
  r(reg::USBFRAMEH) = uint8_t(frame_ >> 8);
  set_irq(reg::USBIRQ, bits::USBIRQ_SOF);
}

void Controller::bus_reset() {
  // With no device attached, reset signalling only takes time and raises no interrupt.
  if (!attached_) {
    run_cycles(kResetTime);
    return;
  }
  if (suspended_ && !held_) cpu_.raise_resume();  // reset signalling is bus activity
  suspended_ = false;
  port_enabled_ = false;
  r(reg::FNADDR) = 0;
  address_pending_ = false;
  ep0_ = Ep0{};
  // Clears the data toggles of both directions on every endpoint.
  for (auto& direction : toggles_) direction.fill(false);
  set_irq(reg::USBIRQ, bits::USBIRQ_URES);
  // The port stays disabled during the reset time, so run_cycles sends no SOF meanwhile.
  // Re-enabling from attached_ afterwards leaves the port off if the 8051 disconnected during the
  // reset.
  run_cycles(kResetTime);
  port_enabled_ = attached_;
}

void Controller::suspend_bus() {
  // Only an attached, enabled, running port can be suspended. suspended_ is set before the 3 ms of
  // idle, so no SOFs go out during it.
  if (!attached_ || !port_enabled_ || suspended_) return;
  suspended_ = true;
  run_cycles(kSuspendTime);
  set_irq(reg::USBIRQ, bits::USBIRQ_SUSP);
}

void Controller::resume_bus() {
  // suspended_ stays true for the whole 20 ms of resume signalling, so no SOF is sent and
  // answers() refuses every packet until it ends.
  if (!suspended_) return;
  if (!held_) cpu_.raise_resume();
  run_cycles(kResumeTime);
  suspended_ = false;
}

void Controller::wakeup_pin() {
  // WAKESRC is set whether or not the bus is suspended. The resume interrupt reaches only a
  // running 8051.
  r(reg::USBCS) |= bits::USBCS_WAKESRC;
  if (!held_) cpu_.raise_resume();
}

// ---- Single transactions
Handshake Controller::setup_transaction(uint8_t address, const usb_setup_packet& setup) {
  // Wire time is spent even when no device answers.
  spend_wire_time(8);
  if (!answers(address)) return Handshake::none;
  accept_setup(setup);
  return Handshake::ack;
}

Handshake Controller::out_transaction(uint8_t address, int ep, const uint8_t* data, size_t length) {
  // An endpoint out of range or an oversized payload is refused before any wire time is spent.
  if (ep < 0 || ep > 7 || length > size_t(kMaxPacket)) return Handshake::none;
  spend_wire_time(length);
  if (!answers(address) || !endpoint_valid(ep, false)) return Handshake::none;
  Handshake h = ep == 0 ? ep0_out(data, length) : host_out_bulk(ep, data, length);
  if (h == Handshake::nak) ++counters_.naks;
  return h;
}

Handshake Controller::in_transaction(uint8_t address, int ep, uint8_t* data, size_t& length) {
  // length is zeroed first, so a caller sees 0 after any answer other than ACK.
  length = 0;
  if (ep < 0 || ep > 7) return Handshake::none;
  if (!answers(address) || !endpoint_valid(ep, true)) {
    spend_wire_time(0);
    return Handshake::none;
  }
  Handshake h = ep == 0 ? ep0_in(data, length) : host_in_bulk(ep, data, length);
  if (h == Handshake::nak) ++counters_.naks;
  // Time is spent after the endpoint has supplied its data, so it grows with the length returned.
  spend_wire_time(length);
  return h;
}

// ---- Transfers: a synchronous driver call starts at the next frame and
// retries NAKed transactions until done or `max_cycles` pass.
void Controller::start_of_next_frame() {
  if (suspended_) resume_bus();  // the host resumes a suspended port before using it
  uint64_t t = now();
  // Always advances to the next boundary. With a frame of F cycles, from 2.3F it runs 0.7F to
  // reach 3F; from exactly 3F it runs a whole frame to 4F.
  run_cycles((t / kCyclesPerFrame + 1) * kCyclesPerFrame - t);
}

// A NAK is retried at once. Each attempt spends wire time, so now() keeps advancing. Because the
// deadline is checked after an attempt, even max_cycles 0 gets one try. A CPU fault ends the loop
// with no answer.
Handshake Controller::retry(uint64_t deadline, const std::function<Handshake()>& attempt) {
  for (;;) {
    Handshake h = attempt();
    if (h != Handshake::nak) return h;
    if (cpu_.fault()) return Handshake::none;
    if (now() >= deadline) return Handshake::nak;
  }
}

TransferResult Controller::control_transfer(uint8_t address, const usb_setup_packet& setup,
                                            uint8_t* data, uint64_t max_cycles) {
  start_of_next_frame();
  const uint64_t deadline = now() + max_cycles;
  TransferResult result;
  // The setup stage is not retried, since a device that answers always ACKs it.
  result.handshake = setup_transaction(address, setup);
  if (result.handshake != Handshake::ack) return result;
  uint8_t packet[kMaxPacket];
  size_t got = 0;
  const uint16_t length = usb_setup_length(setup);
  if (usb_setup_is_in(setup) && length > 0) {
    while (result.length < length) {
      Handshake h = retry(deadline, [&] { return in_transaction(address, 0, packet, got); });
      // On a failed data stage the bytes gathered so far are still reported.
      if (h != Handshake::ack) return {h, result.length};
      // Bytes beyond wLength are dropped. With wLength 100, the packets are 64 and 36 bytes, and
      // the short 36-byte one ends the stage.
      size_t take = std::min<size_t>(got, length - result.length);
      std::copy_n(packet, take, data + result.length);
      result.length += uint32_t(take);
      if (got < size_t(kMaxPacket)) break;
    }
    // The status stage of an IN transfer is a zero-length OUT. The reported handshake is that of
    // the status stage.
    result.handshake = retry(deadline, [&] { return out_transaction(address, 0, nullptr, 0); });
    return result;
  }
  while (result.length < length) {
    size_t chunk = std::min<size_t>(kMaxPacket, length - result.length);
    const uint8_t* piece = data + result.length;
    Handshake h = retry(deadline, [&] { return out_transaction(address, 0, piece, chunk); });
    if (h != Handshake::ack) return {h, result.length};
    result.length += uint32_t(chunk);
  }
  // The zero-length IN status packet fills `got`, but it is never used.
  result.handshake = retry(deadline, [&] { return in_transaction(address, 0, packet, got); });
  return result;
}

TransferResult Controller::bulk_out(uint8_t address, int ep, const uint8_t* data, size_t length,
                                    uint64_t max_cycles) {
  start_of_next_frame();
  const uint64_t deadline = now() + max_cycles;
  TransferResult result;
  size_t sent = 0;
  // do-while sends one zero-length packet when length is 0. For 128 bytes it sends two 64-byte
  // packets and no trailing empty one.
  do {
    size_t chunk = std::min<size_t>(kMaxPacket, length - sent);
    const uint8_t* piece = data + sent;
    result.handshake = retry(deadline, [&] { return out_transaction(address, ep, piece, chunk); });
    if (result.handshake != Handshake::ack) break;
    sent += chunk;
  } while (sent < length);
  // Only ACKed chunks are counted in the length.
  result.length = uint32_t(sent);
  return result;
}

TransferResult Controller::bulk_in(uint8_t address, int ep, uint8_t* data, size_t length,
                                   uint64_t max_cycles) {
  start_of_next_frame();
  const uint64_t deadline = now() + max_cycles;
  TransferResult result;
  uint8_t packet[kMaxPacket];
  size_t got = 0;
  // Stops on a short packet, a full buffer or any answer other than ACK. With length 0, one packet
  // is still read and all of it is discarded.
  do {
    result.handshake = retry(deadline, [&] { return in_transaction(address, ep, packet, got); });
    if (result.handshake != Handshake::ack) break;
    size_t take = std::min<size_t>(got, length - result.length);
    std::copy_n(packet, take, data + result.length);
    result.length += uint32_t(take);
  } while (got == size_t(kMaxPacket) && result.length < length);
  return result;
}

}  // namespace an21xx
