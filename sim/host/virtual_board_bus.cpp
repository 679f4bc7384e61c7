/*
 * Plays the role of a host's hub driver over the controller model. Every transfer and every wait
 * slice ends in watch_port, which turns changes in the attach state and connection count into
 * detached and attached events, debounces and enumerates a new attach, and gives each enumerated
 * device a new id. Transfers are accepted only for the current id and run at the address that
 * enumerate assigned, with handshakes mapped to usb_status. Data transfers also record when the
 * stream began, the last status byte and up to 128 KB of stream bytes for the run report. settle
 * runs the board until a device is listed, then drops the events raised meanwhile.
 */
#include "virtual_board_bus.h"

#include "regmap.h"
#include "protocol/board_usb.h"

#include <algorithm>
#include <array>

using kodrik::usb_device_info;
using kodrik::usb_event;
using kodrik::usb_event_kind;
using kodrik::usb_status;

namespace {

// In GET_DESCRIPTOR's wValue the descriptor type sits in the high byte; the index here is 0.
constexpr std::uint16_t descriptor_device = USB_DESCRIPTOR_DEVICE << 8;
constexpr std::uint32_t device_descriptor_size = 18;
// Each enumeration transfer gets 500 ms of board time.
constexpr std::uint64_t enumeration_timeout_cycles = 500 * an21xx::kCyclesPerMs;
// The stream never exceeds the host's 128 KB buffer; more is not kept.
constexpr std::size_t stream_keep_bytes = 0x20000;

std::uint64_t cycles_of(std::uint32_t ms) {
  return static_cast<std::uint64_t>(ms) * an21xx::kCyclesPerMs;
}

}  // namespace

void virtual_board_bus::board_time_passed() { watch_port(); }

// Called after every stretch of board time. A detach ends the listed device;
// an attach (also one that followed a detach between two looks) is debounced,
// reset and enumerated. The port is not watched again while enumerating.
void virtual_board_bus::watch_port() {
  // A call that arrives while a watch is in progress returns at once instead of nesting.
  if (in_port_watch_) return;
  in_port_watch_ = true;
  const bool attached = controller_.attached();
  const bool reconnected = controller_.connections() != connections_seen_;
  // A changed count ends the listed device even when the port is still attached, so a fast detach
  // and reattach between two looks still gives detached, then attached.
  if (device_id_ != 0 && (!attached || reconnected)) {
    events_.push_back(usb_event{usb_event_kind::detached, device_id_});
    device_id_ = 0;
  }
  // A new attach is a changed count, or a port that is attached now but was not attached at the
  // last look (including the very first look).
  if (attached && (reconnected || !port_seen_attached_)) {
    connections_seen_ = controller_.connections();
    // If the board detaches or reconnects during the debounce, nothing is listed; since the count
    // has moved, the next look tries again.
    controller_.run_cycles(cycles_of(virtual_attach_debounce_ms));
    if (controller_.attached() && controller_.connections() == connections_seen_ && enumerate()) {
      // Ids only grow, so an id from before a reconnection never passes is_current again.
      device_id_ = ++last_id_;
      events_.push_back(usb_event{usb_event_kind::attached, device_id_});
    }
  }
  port_seen_attached_ = attached;
  in_port_watch_ = false;
}

bool virtual_board_bus::enumerate() {
  controller_.bus_reset();
  std::array<std::uint8_t, 64> descriptor{};
  usb_setup_packet get = usb_setup(USB_DIR_IN | USB_TYPE_STANDARD, USB_REQUEST_GET_DESCRIPTOR,
                                   descriptor_device, 0, 64);
  // The first read is at address 0 with room for 64 bytes, and it fails unless at least 8 bytes
  // come back.
  auto result = controller_.control_transfer(0, get, descriptor.data(), enumeration_timeout_cycles);
  if (result.handshake != an21xx::Handshake::ack || result.length < 8) return false;
  controller_.bus_reset();

  // Addresses cycle through 1 to 127 and never use 0: 0 gives 1, 5 gives 6, and 127 wraps to 1.
  last_address_ = static_cast<std::uint8_t>(last_address_ % 127 + 1);
  const usb_setup_packet set_address =
      usb_setup(USB_TYPE_STANDARD, USB_REQUEST_SET_ADDRESS, last_address_);
  result = controller_.control_transfer(0, set_address, nullptr, enumeration_timeout_cycles);
  if (result.handshake != an21xx::Handshake::ack) return false;
  // address_ changes only once SET_ADDRESS is acknowledged.
  address_ = last_address_;

  // The descriptor is read again at the new address, and this time exactly 18 bytes must come
  // back.
  usb_setup_set_length(get, device_descriptor_size);
  result =
      controller_.control_transfer(address_, get, descriptor.data(), enumeration_timeout_cycles);
  if (result.handshake != an21xx::Handshake::ack || result.length != device_descriptor_size)
    return false;
  // Device descriptor: idVendor at byte 8, idProduct at 10, little-endian.
  vendor_ = static_cast<std::uint16_t>(descriptor[8] | descriptor[9] << 8);
  product_ = static_cast<std::uint16_t>(descriptor[10] | descriptor[11] << 8);
  return true;
}

// A NAK counts as a timeout; no handshake at all means no_device if the port is detached,
// otherwise a generic error.
usb_status virtual_board_bus::result_of(const an21xx::TransferResult& result) const {
  switch (result.handshake) {
    case an21xx::Handshake::ack:
      return usb_status::ok;
    case an21xx::Handshake::nak:
      return usb_status::timeout;
    case an21xx::Handshake::stall:
      return usb_status::stall;
    case an21xx::Handshake::none:
      break;
  }
  return controller_.attached() ? usb_status::error : usb_status::no_device;
}

int virtual_board_bus::list_devices(usb_device_info* devices, int capacity) {
  watch_port();
  if (device_id_ == 0) return 0;
  // At most one device is ever listed; 1 is returned even when capacity is 0, so the caller still
  // learns the count.
  if (capacity > 0) devices[0] = usb_device_info{device_id_, vendor_, product_};
  return 1;
}

bool virtual_board_bus::next_event(usb_event& event) {
  watch_port();
  if (events_.empty()) return false;
  event = events_.front();
  events_.pop_front();
  return true;
}

usb_status virtual_board_bus::open_device(std::uint32_t id) {
  return is_current(id) ? usb_status::ok : usb_status::no_device;
}

void virtual_board_bus::close_device(std::uint32_t) {}

usb_status virtual_board_bus::control_transfer(std::uint32_t id, const usb_setup_packet& setup,
                                               std::uint8_t* data, std::uint32_t* actual,
                                               std::uint32_t timeout_ms) {
  *actual = 0;
  if (!is_current(id)) return usb_status::no_device;
  // The halt is a one-byte vendor RAM write to CPUCS with bit 0 set; when the fault is on, only
  // this exact request is refused, and the board runs for no time at all.
  const bool halt_request = setup.request_type == USB_TYPE_VENDOR &&
                            setup.request == BOARD_REQUEST_RAM_WRITE &&
                            usb_setup_value(setup) == an21xx::reg::CPUCS &&
                            usb_setup_length(setup) == 1 && data != nullptr && (data[0] & 1) != 0;
  if (refuse_cpu_halt_ && halt_request) return usb_status::stall;
  const auto result = controller_.control_transfer(address_, setup, data, cycles_of(timeout_ms));
  *actual = result.length;
  const usb_status status = result_of(result);
  // Watched after the transfer, so an attach or detach that happened during it is queued before
  // the next call.
  board_time_passed();
  return status;
}

usb_status virtual_board_bus::data_transfer(std::uint32_t id, std::uint8_t endpoint,
                                            std::uint8_t* data, std::uint32_t length, std::uint16_t,
                                            std::uint32_t* actual, std::uint32_t timeout_ms) {
  *actual = 0;
  if (!is_current(id)) return usb_status::no_device;
  const int ep = USB_ENDPOINT_NUMBER(endpoint);
  const bool in = (endpoint & USB_DIR_IN) != 0;
  // The start is taken before the first OUT transfer on the stream endpoint runs, whatever that
  // transfer's outcome.
  if (!in && endpoint == BOARD_STREAM_ENDPOINT && !stream_started_) {
    stream_started_ = true;
    stream_start_cycle_ = controller_.now();
  }
  const auto result = in ? controller_.bulk_in(address_, ep, data, length, cycles_of(timeout_ms))
                         : controller_.bulk_out(address_, ep, data, length, cycles_of(timeout_ms));
  *actual = result.length;
  const usb_status status = result_of(result);
  // Only an acknowledged, non-empty IN on the status endpoint updates the byte; its end cycle is
  // taken after the transfer.
  if (in && endpoint == BOARD_STATUS_ENDPOINT && status == usb_status::ok && result.length > 0) {
    status_byte_ = data[0];
    status_end_cycle_ = controller_.now();
  }
  // Only bytes the controller reports as sent are kept, up to the cap: with 0x1FFC0 bytes already
  // kept, a 64-byte transfer adds all 64, and after that nothing more is added.
  if (!in && endpoint == BOARD_STREAM_ENDPOINT && stream_.size() < stream_keep_bytes) {
    const std::size_t keep =
        std::min<std::size_t>(result.length, stream_keep_bytes - stream_.size());
    stream_.insert(stream_.end(), data, data + keep);
  }
  board_time_passed();
  return status;
}

bool virtual_board_bus::settle(std::uint32_t max_ms) {
  watch_port();
  // Steps of 1 ms, stopping as soon as a device is listed; with max_ms of 0 there is only the
  // first look.
  for (std::uint32_t waited = 0; device_id_ == 0 && waited < max_ms; ++waited) wait_ms(1);
  // The power-up attach is dropped from the queue, so the program finds the device already listed
  // rather than announced.
  events_.clear();
  return device_id_ != 0;
}

void virtual_board_bus::wait_ms(std::uint32_t ms) {
  // min shortens the last slice when ms is not a multiple of the slice, and the port is watched
  // after every slice.
  for (std::uint32_t waited = 0; waited < ms; waited += virtual_wait_slice_ms) {
    controller_.run_cycles(cycles_of(std::min(virtual_wait_slice_ms, ms - waited)));
    board_time_passed();
  }
}
