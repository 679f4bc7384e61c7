// Endpoint 0: who answers a SETUP (the core itself or the 8051), the data and
// status stages, the SUDPTR descriptor transfer and the 0xA0 memory request.
#include <algorithm>
#include <cstring>

#include "an21xx.h"
#include "default_device.h"
#include "protocol/board_usb.h"
#include "regmap.h"

namespace an21xx {
namespace {

// Matches on type and request only, so both the upload (IN) and download (OUT) forms of the RAM
// request are caught.
bool is_firmware_load(const usb_setup_packet& s) {
  return (s.request_type & USB_TYPE_MASK) == USB_TYPE_VENDOR &&
         s.request == BOARD_REQUEST_RAM_WRITE;
}

bool is_set_address(const usb_setup_packet& s) {
  return (s.request_type & USB_TYPE_MASK) == USB_TYPE_STANDARD &&
         s.request == USB_REQUEST_SET_ADDRESS;
}

}  // namespace

void Controller::clear_ep0_for_setup() {
  // Drops any stall or busy state from the previous request; HSNAK is left alone and is set again
  // only for firmware-owned requests.
  r(reg::EP0CS) &= uint8_t(~(bits::EP0CS_IN0BSY | bits::EP0CS_OUT0BSY | bits::EP0CS_EP0STALL));
  // Resets owner, reply and counters, so reply_sent and received start at zero.
  ep0_ = Ep0{};
}

bool Controller::status_stage_is_in() const {
  // The status stage runs opposite the data stage: only an IN request with nonzero wLength has an
  // OUT status. E.g. GET_DESCRIPTOR with wLength 18 gives false, SET_CONFIGURATION with wLength 0
  // gives true.
  return !(usb_setup_is_in(ep0_.setup) && usb_setup_length(ep0_.setup) > 0);
}

// A SETUP always lands: it ends whatever endpoint 0 was doing. The core keeps
// 0xA0, SET_ADDRESS and (before RENUM) everything; the rest goes to the 8051.
void Controller::accept_setup(const usb_setup_packet& s) {
  clear_ep0_for_setup();
  ep0_.setup = s;
  ++counters_.setups;
  // Until renumeration the core answers every request as its default device.
  if (is_firmware_load(s) || is_set_address(s) || !renumerated())
    begin_core_request(s);
  else
    begin_firmware_request(s);
}

void Controller::begin_core_request(const usb_setup_packet& s) {
  ep0_.owner = Ep0Owner::core;
  if (is_firmware_load(s)) {
    if (usb_setup_is_in(s)) {
      // An upload reads wLength bytes from wValue through peek, with the address wrapping at 16
      // bits; wValue 0x1000, wLength 3 reads 0x1000-0x1002.
      ep0_.reply.resize(usb_setup_length(s));
      for (uint32_t i = 0; i < usb_setup_length(s); ++i)
        ep0_.reply[i] = peek(uint16_t(usb_setup_value(s) + i));
      ep0_.reply_active = true;
    }
    // A download has no reply here; ep0_out writes its data at wValue plus the bytes already
    // received.
    return;
  }
  if (is_set_address(s)) {
    // Only 7 address bits are kept, and FNADDR changes only once the status stage ends in
    // status_stage_done.
    pending_address_ = uint8_t(s.value_low & 0x7F);
    address_pending_ = true;
    return;
  }
  default_device_reply(s);
}

void Controller::default_device_reply(const usb_setup_packet& s) {
  // Works on a copy so a refused request leaves configuration_ and alt_setting_ as they were.
  DefaultDeviceState state{configuration_, alt_setting_};
  std::vector<uint8_t> reply;
  if (!answer_default_request(s, state, reply)) {
    ep0_.core_stall = true;
    return;
  }
  configuration_ = state.configuration;
  alt_setting_ = state.alt_setting;
  // A reply is cut to wLength: an 18-byte descriptor asked for with wLength 8 sends 8 bytes.
  if (reply.size() > usb_setup_length(s)) reply.resize(usb_setup_length(s));
  ep0_.reply = std::move(reply);
  ep0_.reply_active = usb_setup_is_in(s);
}

void Controller::begin_firmware_request(const usb_setup_packet& s) {
  static_assert(sizeof s == USB_SETUP_PACKET_BYTES, "SETUPDAT holds the packet as it stands");
  ep0_.owner = Ep0Owner::firmware;
  std::memcpy(&window_[reg::SETUPDAT - kWindowStart], &s, USB_SETUP_PACKET_BYTES);
  // With HSNAK set, ep0_in and ep0_out NAK the status stage until the firmware clears it.
  r(reg::EP0CS) |= bits::EP0CS_HSNAK;
  // Both request bits go in with one set_irq, so they make at most one interrupt edge.
  set_irq(reg::USBIRQ, bits::USBIRQ_SUTOK | bits::USBIRQ_SUDAV);
}

// Writing SUDPTRL: the core sends the descriptor at SUDPTR itself.
void Controller::start_sudptr_transfer() {
  uint16_t ptr = uint16_t(rv(reg::SUDPTRH) << 8 | rv(reg::SUDPTRL));
  uint32_t top = usable_ram_top();
  if (uint32_t(ptr) + 4 > top) {
    unmodelled(reg::SUDPTRL, "SUDPTR points outside on-chip RAM");
    return;
  }
  // The length comes from the first descriptor byte, except for a configuration descriptor (type
  // 2), whose wTotalLength at bytes 2-3 covers the whole set.
  uint32_t length = ram_[ptr];
  if (ram_[ptr + 1] == 2) length = uint32_t(ram_[ptr + 2] | ram_[ptr + 3] << 8);
  uint32_t wanted = uint32_t(rv(reg::SETUPDAT + 6) | rv(reg::SETUPDAT + 7) << 8);
  length = std::min(length, wanted);
  if (ptr + length > top) {
    unmodelled(reg::SUDPTRL, "descriptor at SUDPTR runs past on-chip RAM");
    return;
  }
  ep0_.reply.assign(ram_.begin() + ptr, ram_.begin() + ptr + length);
  ep0_.reply_active = true;
  ep0_.reply_from_sudptr = true;
  ep0_.reply_sent = 0;
  ep0_.reply_done = false;
  // wLength is replaced by the SETUPDAT value, so send_reply ends the data stage on that figure.
  usb_setup_set_length(ep0_.setup, uint16_t(wanted));
}

// 0xA0 writes reach RAM, the endpoint buffers and CPUCS; other registers
// ignore them.
void Controller::write_host_memory(uint16_t addr, uint8_t value) {
  // RAM is checked first, then the buffers; of the registers only CPUCS is reached.
  if (addr < usable_ram_top()) {
    write_ram(addr, value);
  } else if (addr >= kWindowStart && addr < kBuffersEnd) {
    r(addr) = value;
  } else if (addr == reg::CPUCS) {
    write_cpucs_from_host(value);
  }
}

// One packet of the IN data the core sends; a short (or zero-length) packet,
// or reaching wLength, ends the data stage.
Handshake Controller::send_reply(uint8_t* data, size_t& length) {
  if (ep0_.reply_done) return Handshake::nak;
  uint32_t left = uint32_t(ep0_.reply.size()) - ep0_.reply_sent;
  uint32_t chunk = std::min<uint32_t>(left, kMaxPacket);
  std::copy_n(ep0_.reply.begin() + ep0_.reply_sent, chunk, data);
  ep0_.reply_sent += chunk;
  length = chunk;
  // A reply shorter than wLength that is a whole number of packets ends with a zero-length packet:
  // after the last full packet, left is 0 and chunk 0 is below kMaxPacket.
  if (chunk < kMaxPacket || ep0_.reply_sent >= usb_setup_length(ep0_.setup)) ep0_.reply_done = true;
  // A SUDPTR reply raises the EP0 IN interrupt for every packet it sends.
  if (ep0_.reply_from_sudptr) set_irq(reg::IN07IRQ, 0x01);
  return Handshake::ack;
}

Handshake Controller::status_stage_done() {
  // Only a core-owned request can apply the pending address.
  if (ep0_.owner == Ep0Owner::core && address_pending_) {
    r(reg::FNADDR) = pending_address_;
    address_pending_ = false;
  }
  ep0_.owner = Ep0Owner::none;
  return Handshake::ack;
}

Handshake Controller::ep0_in(uint8_t* data, size_t& length) {
  length = 0;
  if (ep0_.owner == Ep0Owner::none) return Handshake::nak;
  if (ep0_.core_stall || (rv(reg::EP0CS) & bits::EP0CS_EP0STALL)) return Handshake::stall;
  if (status_stage_is_in()) {
    // A firmware-owned OUT request completes only after the firmware clears HSNAK and all wLength
    // bytes have arrived.
    if (ep0_.owner == Ep0Owner::firmware &&
        ((rv(reg::EP0CS) & bits::EP0CS_HSNAK) || ep0_.received < usb_setup_length(ep0_.setup)))
      return Handshake::nak;
    return status_stage_done();
  }
  if (ep0_.reply_active) return send_reply(data, length);
  // Firmware IN data moves only after the firmware has loaded IN0BC and set IN0BSY.
  if (ep0_.owner != Ep0Owner::firmware || !(rv(reg::EP0CS) & bits::EP0CS_IN0BSY))
    return Handshake::nak;
  length = rv(reg::IN0BC);
  std::copy_n(&window_[reg::IN0BUF - kWindowStart], length, data);
  // Clearing IN0BSY and raising the EP0 IN interrupt tell the firmware the buffer is free again.
  r(reg::EP0CS) &= uint8_t(~bits::EP0CS_IN0BSY);
  set_irq(reg::IN07IRQ, 0x01);
  return Handshake::ack;
}

Handshake Controller::ep0_out(const uint8_t* data, size_t length) {
  if (ep0_.owner == Ep0Owner::none) return Handshake::nak;
  if (ep0_.core_stall || (rv(reg::EP0CS) & bits::EP0CS_EP0STALL)) return Handshake::stall;
  if (!status_stage_is_in()) {
    // The status stage of an IN transfer.
    if (ep0_.owner == Ep0Owner::firmware && !(ep0_.reply_from_sudptr && ep0_.reply_done) &&
        (rv(reg::EP0CS) & bits::EP0CS_HSNAK))
      return Handshake::nak;
    return status_stage_done();
  }
  if (ep0_.received + length > usb_setup_length(ep0_.setup))
    return Handshake::stall;  // more than wLength
  if (ep0_.owner == Ep0Owner::core) {
    for (size_t i = 0; i < length; ++i)
      write_host_memory(uint16_t(usb_setup_value(ep0_.setup) + ep0_.received + i), data[i]);
    ep0_.received += uint32_t(length);
    return Handshake::ack;
  }
  // The firmware arms OUT0BSY to hand the buffer to the host; until then the host is NAKed.
  if (!(rv(reg::EP0CS) & bits::EP0CS_OUT0BSY)) return Handshake::nak;
  std::copy_n(data, length, &window_[reg::OUT0BUF - kWindowStart]);
  // OUT0BC tells the firmware how many bytes arrived; clearing OUT0BSY hands the buffer back to
  // the firmware.
  r(reg::OUT0BC) = uint8_t(length);
  r(reg::EP0CS) &= uint8_t(~bits::EP0CS_OUT0BSY);
  ep0_.received += uint32_t(length);
  set_irq(reg::OUT07IRQ, 0x01);
  return Handshake::ack;
}

}  // namespace an21xx
