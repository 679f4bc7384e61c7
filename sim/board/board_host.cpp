/*
 * Drives a board's controller from the host side for tests. enumerate waits for a connection count
 * newer than the one captured at construction, then resets the bus, assigns address 1 and selects
 * configuration 1; every later transfer goes to that address, and transfers before it go to
 * address 0. Each timeout is milliseconds of board time turned into controller cycles. send_stream
 * cuts a byte vector into full, zero-padded packets on the stream endpoint, while read_status and
 * read_capture each fetch a single IN packet.
 */
#include "board_host.h"

#include "protocol/board_usb.h"
#include "protocol/usb_ch9.h"

#include <algorithm>
#include <array>

namespace vboard {

namespace {

constexpr uint8_t kDeviceAddress = 1;
constexpr int kStreamEndpoint = USB_ENDPOINT_NUMBER(BOARD_STREAM_ENDPOINT);
constexpr int kStatusEndpoint = USB_ENDPOINT_NUMBER(BOARD_STATUS_ENDPOINT);
constexpr int kCaptureEndpoint = USB_ENDPOINT_NUMBER(BOARD_CAPTURE_ENDPOINT);
constexpr size_t kPacket = an21xx::kMaxPacket;

// Widened to 64 bits before multiplying, so a long wait cannot wrap in 32-bit arithmetic.
uint64_t cycles_of(uint32_t ms) { return static_cast<uint64_t>(ms) * an21xx::kCyclesPerMs; }

}  // namespace

void run_ms(Board& board, uint32_t ms) { board.controller().run_cycles(cycles_of(ms)); }

// The count is taken now, so a connection made before this Host existed does not satisfy
// enumerate; only a newer one does.
Host::Host(Board& board)
    : controller_(board.controller()), seen_connections_(controller_.connections()) {}

bool Host::enumerate(uint32_t max_ms) {
  // Both conditions are needed: a board still attached from an earlier connection leaves the count
  // unchanged and does not end the wait.
  const bool came = controller_.run_until(
      [&] { return controller_.attached() && controller_.connections() != seen_connections_; },
      cycles_of(max_ms), 64);
  if (!came) return false;
  // Recorded so that a second enumerate waits for yet another reconnection.
  seen_connections_ = controller_.connections();
  controller_.bus_reset();
  const usb_setup_packet set_address =
      usb_setup(USB_TYPE_STANDARD, USB_REQUEST_SET_ADDRESS, kDeviceAddress);
  // Sent straight to address 0, because address_ changes only after the device acknowledges; on
  // failure address_ keeps its old value.
  if (controller_.control_transfer(0, set_address, nullptr, cycles_of(1000)).handshake !=
      an21xx::Handshake::ack)
    return false;
  address_ = kDeviceAddress;
  const usb_setup_packet configure = usb_setup(USB_TYPE_STANDARD, USB_REQUEST_SET_CONFIGURATION, 1);
  // Goes through control(), so it already uses the new address.
  return control(configure, nullptr).handshake == an21xx::Handshake::ack;
}

an21xx::TransferResult Host::control(const usb_setup_packet& setup, uint8_t* data,
                                     uint32_t max_ms) {
  return controller_.control_transfer(address_, setup, data, cycles_of(max_ms));
}

an21xx::Handshake Host::get_descriptor(uint8_t type, uint8_t index, uint16_t length,
                                       std::vector<uint8_t>& out) {
  const usb_setup_packet get = usb_setup(USB_DIR_IN | USB_TYPE_STANDARD, USB_REQUEST_GET_DESCRIPTOR,
                                         static_cast<uint16_t>(type << 8 | index), 0, length);
  // Sized to wLength so the device can fill up to `length` bytes, then trimmed to what came back,
  // or emptied on any handshake but ack.
  out.assign(length, 0);
  const auto result = control(get, out.data());
  out.resize(result.handshake == an21xx::Handshake::ack ? result.length : 0);
  return result.handshake;
}

an21xx::Handshake Host::send_packet(int ep, const uint8_t* data, size_t length, uint32_t max_ms) {
  return controller_.bulk_out(address_, ep, data, length, cycles_of(max_ms)).handshake;
}

bool Host::send_stream(const std::vector<uint8_t>& stream, int extra_packets,
                       uint32_t max_ms_per_packet) {
  // Ceiling division plus padding packets: with 64-byte packets, a 130-byte stream makes 3 data
  // packets, and with the default extra_packets of 1 there are 4 in all.
  const size_t packets = (stream.size() + kPacket - 1) / kPacket + extra_packets;
  for (size_t i = 0; i < packets; ++i) {
    // A fresh zeroed array for each packet, so the tail of the last data packet and every extra
    // packet are zeros; every packet is sent at full size.
    std::array<uint8_t, kPacket> packet{};
    const size_t from = i * kPacket;
    if (from < stream.size())
      std::copy_n(stream.begin() + from, std::min(kPacket, stream.size() - from), packet.begin());
    // The first packet that is not acknowledged ends the stream, and no later packet is sent.
    if (send_packet(kStreamEndpoint, packet.data(), packet.size(), max_ms_per_packet) !=
        an21xx::Handshake::ack)
      return false;
  }
  return true;
}

int Host::read_status(uint32_t max_ms) {
  std::array<uint8_t, kPacket> packet{};
  const auto result = controller_.bulk_in(address_, kStatusEndpoint, packet.data(), packet.size(),
                                          cycles_of(max_ms));
  // An empty packet counts as no status, just like a packet that never arrived.
  if (result.handshake != an21xx::Handshake::ack || result.length == 0) return -1;
  return packet[0];
}

an21xx::Handshake Host::read_capture(std::vector<uint8_t>& out, uint32_t max_ms) {
  out.assign(kPacket, 0);
  const auto result =
      controller_.bulk_in(address_, kCaptureEndpoint, out.data(), out.size(), cycles_of(max_ms));
  // An acknowledged zero-length packet also leaves `out` empty, so the caller must check the
  // handshake to tell it apart from a failure.
  out.resize(result.handshake == an21xx::Handshake::ack ? result.length : 0);
  return result.handshake;
}

}  // namespace vboard
