/*
 * Models the EZ-USB driver on top of a usb_bus. open finds the Nth attached device of the vendor
 * in bus order and takes a free handle slot. The first time a device is opened, it also reads the
 * device's configuration into a started_device slot, numbers interface 0's endpoints as pipes and
 * selects that configuration. control decodes each control code's byte record into control or data
 * transfers on the bus. Detach events are drained at the start of open and control: they clear the
 * device's started slot and mark its handles gone, so a reattached device is read afresh while old
 * handles keep failing.
 */
#include "platform/ezusb_driver.h"

#include "platform/ezusb_ioctl.h"

#include <algorithm>
#include <cstring>

namespace kodrik {

namespace {

constexpr std::uint8_t request_type_standard_in = USB_DIR_IN | USB_TYPE_STANDARD;
constexpr std::uint8_t request_type_standard_out = USB_TYPE_STANDARD;
constexpr std::uint8_t request_type_vendor_out = USB_TYPE_VENDOR;
constexpr std::uint8_t request_type_vendor_in = USB_DIR_IN | USB_TYPE_VENDOR;
// The first descriptor fetch asks for only these 9 bytes, enough to check the type at byte 1 and
// read wTotalLength at bytes 2-3.
constexpr std::uint32_t configuration_header_size = 9;
// A descriptor set whose wTotalLength exceeds this buffer is refused, not truncated.
constexpr std::uint32_t configuration_max_size = 1024;

}  // namespace

int ezusb_parse_pipes(const std::uint8_t* descriptors, std::uint32_t length, ezusb_pipe* pipes,
                      int capacity) {
  int count = 0;
  bool in_interface_zero = false;
  std::uint32_t at = 0;
  // Each descriptor starts with its own length and type; a single trailing byte that cannot hold
  // both is ignored.
  while (at + 2 <= length) {
    const std::uint8_t size = descriptors[at];
    const std::uint8_t type = descriptors[at + 1];
    // A length under 2 would never advance the walk, and one past the end would read beyond the
    // buffer, so both make the whole set malformed.
    if (size < 2 || at + size > length) return -1;
    if (type == USB_DESCRIPTOR_INTERFACE) {
      if (size < 4) return -1;
      // Bytes 2 and 3 are bInterfaceNumber and bAlternateSetting; endpoints count only until the
      // next interface descriptor changes this flag, e.g. endpoints 0x02 and 0x86 under interface
      // 0/0 become pipes 0 and 1, one under 1/0 is skipped.
      in_interface_zero = descriptors[at + 2] == 0 && descriptors[at + 3] == 0;
    } else if (type == USB_DESCRIPTOR_ENDPOINT && in_interface_zero) {
      if (size < 7) return -1;
      // Counting goes on past capacity so that a caller can see the set held more pipes than were
      // stored.
      if (count < capacity) {
        pipes[count].endpoint = descriptors[at + 2];
        pipes[count].type = descriptors[at + 3] & 3;
        pipes[count].max_packet = get_le16(descriptors + at + 4);
      }
      ++count;
    }
    at += size;
  }
  return count;
}

// Marked handles stay used, so close still frees them; clearing the started slot makes the next
// open reread the configuration.
void ezusb_driver::take_events() {
  usb_event event{};
  while (bus_.next_event(event)) {
    if (event.kind != usb_event_kind::detached) continue;
    for (auto& device : devices_) {
      if (device.used && device.id == event.id) device = started_device{};
    }
    for (auto& handle : handles_) {
      if (handle.used && handle.device_id == event.id) handle.gone = true;
    }
  }
}

const ezusb_driver::started_device* ezusb_driver::find_started(std::uint32_t id) const {
  for (const auto& device : devices_) {
    if (device.used && device.id == id) return &device;
  }
  return nullptr;
}

bool ezusb_driver::read_configuration(std::uint32_t id, started_device& device) {
  std::array<std::uint8_t, configuration_max_size> buffer{};
  usb_setup_packet setup =
      usb_setup(request_type_standard_in, USB_REQUEST_GET_DESCRIPTOR,
                USB_DESCRIPTOR_CONFIGURATION << 8, 0, configuration_header_size);
  std::uint32_t actual = 0;
  // Any failure here leaves the device unstarted, because the caller stores the slot only on
  // success.
  if (bus_.control_transfer(id, setup, buffer.data(), &actual, ezusb_control_timeout_ms) !=
          usb_status::ok ||
      actual < configuration_header_size || buffer[1] != USB_DESCRIPTOR_CONFIGURATION)
    return false;
  const std::uint16_t total = get_le16(buffer.data() + 2);
  if (total < configuration_header_size || total > configuration_max_size) return false;
  // The same request is reissued with the full length the header announced, and must return
  // exactly that many bytes.
  usb_setup_set_length(setup, total);
  if (bus_.control_transfer(id, setup, buffer.data(), &actual, ezusb_control_timeout_ms) !=
          usb_status::ok ||
      actual != total)
    return false;
  const int count = ezusb_parse_pipes(buffer.data(), total, device.pipes.data(), ezusb_max_pipes);
  // More pipes than the table holds fails the start instead of silently losing endpoints.
  if (count < 0 || count > ezusb_max_pipes) return false;
  device.pipe_count = count;
  const usb_setup_packet select =
      usb_setup(request_type_standard_out, USB_REQUEST_SET_CONFIGURATION, buffer[5]);
  return bus_.control_transfer(id, select, nullptr, &actual, ezusb_control_timeout_ms) ==
         usb_status::ok;
}

bool ezusb_driver::start_device(std::uint32_t id) {
  // An already started device keeps its pipes, so a second open of it shares them without touching
  // the bus.
  if (find_started(id) != nullptr) return true;
  for (auto& device : devices_) {
    if (device.used) continue;
    // The slot is filled in a local copy so that a failed read leaves it unused.
    started_device fresh;
    fresh.used = true;
    fresh.id = id;
    if (!read_configuration(id, fresh)) return false;
    device = fresh;
    return true;
  }
  return false;
}

int ezusb_driver::open(int index) {
  take_events();
  if (index < 0) return -1;
  std::array<usb_device_info, 32> attached{};
  // list_devices may report more devices than fit, so the count is clamped to the array.
  const int listed = std::min<int>(bus_.list_devices(attached.data(), attached.size()),
                                   static_cast<int>(attached.size()));
  int seen = 0;
  for (int i = 0; i < listed; ++i) {
    if (attached[i].vendor != ezusb_vendor_id) continue;
    // Only vendor devices are counted: with [other, A, B] attached, index 1 picks B.
    if (seen++ != index) continue;
    const std::uint32_t id = attached[i].id;
    auto slot = std::find_if(handles_.begin(), handles_.end(),
                             [](const open_handle& h) { return !h.used; });
    // The handle table is checked before the bus open so that a full table leaves no device
    // opened.
    if (slot == handles_.end()) return -1;
    if (bus_.open_device(id) != usb_status::ok) return -1;
    if (!start_device(id)) {
      bus_.close_device(id);
      return -1;
    }
    *slot = open_handle{};
    slot->used = true;
    slot->device_id = id;
    return static_cast<int>(slot - handles_.begin());
  }
  return -1;
}

bool ezusb_driver::close(int handle) {
  open_handle* h = handle_at(handle);
  if (h == nullptr) return false;
  bus_.close_device(h->device_id);
  *h = open_handle{};
  return true;
}

bool ezusb_driver::is_open(int handle) const {
  return handle >= 0 && handle < ezusb_max_handles && handles_[handle].used;
}

ezusb_driver::open_handle* ezusb_driver::handle_at(int handle) {
  return is_open(handle) ? &handles_[handle] : nullptr;
}

const ezusb_driver::started_device* ezusb_driver::device_of(int handle) const {
  // An open handle whose device detached finds no started slot here and yields nullptr.
  return is_open(handle) ? find_started(handles_[handle].device_id) : nullptr;
}

int ezusb_driver::pipe_count(int handle) const {
  const started_device* device = device_of(handle);
  return device ? device->pipe_count : -1;
}

const ezusb_pipe* ezusb_driver::pipe_at(int handle, int pipe) const {
  const started_device* device = device_of(handle);
  if (device == nullptr || pipe < 0 || pipe >= device->pipe_count) return nullptr;
  return &device->pipes[pipe];
}

bool ezusb_driver::control(int handle, DWORD code, const unsigned char* in, DWORD in_size,
                           unsigned char* out, DWORD out_size, DWORD* returned) {
  take_events();
  open_handle* h = handle_at(handle);
  // Zeroed first so every failure reports no bytes returned.
  if (returned != nullptr) *returned = 0;
  if (h == nullptr || h->gone) return false;
  // A size with no buffer is refused before any record is read.
  if (in_size > 0 && in == nullptr) return false;
  if (out_size > 0 && out == nullptr) return false;
  switch (code) {
    case ezusb_ioctl_vendor_request:
      return vendor_request(*h, in, in_size);
    case ezusb_ioctl_download:
      return download(*h, in, in_size);
    case ezusb_ioctl_get_string:
      return get_string(*h, in, in_size, out, out_size, returned);
    case ezusb_ioctl_bulk_write:
      return pipe_transfer(*h, true, in, in_size, out, out_size, returned);
    case ezusb_ioctl_bulk_read:
      return pipe_transfer(*h, false, in, in_size, out, out_size, returned);
    default:
      return false;
  }
}

// The record carries a one-byte data stage, so a request may move at most one
// byte; for a device-to-host request that byte is read and dropped, since the
// control code has no output buffer.
bool ezusb_driver::vendor_request(open_handle& h, const unsigned char* in, DWORD in_size) {
  if (in_size < vendor_record_size) return false;
  const std::uint16_t length = get_le16(in + vendor_record_length);
  if (length > 1) return false;
  const bool to_host = in[vendor_record_direction] != 0;
  // A length of 0 sends no data stage, and the byte is ignored.
  std::uint8_t data = in[vendor_record_data];
  const usb_setup_packet setup = usb_setup(
      to_host ? request_type_vendor_in : request_type_vendor_out, in[vendor_record_request],
      get_le16(in + vendor_record_value), get_le16(in + vendor_record_index), length);
  std::uint32_t actual = 0;
  return bus_.control_transfer(h.device_id, setup, &data, &actual, ezusb_control_timeout_ms) ==
         usb_status::ok;
}

// The image is written from controller address 0 on with the core's own
// RAM-write request, one piece at a time.
bool ezusb_driver::download(open_handle& h, const unsigned char* in, DWORD in_size) {
  // Offsets must fit the 16-bit wValue: 2500 bytes go out as 1024 at 0, 1024 at 1024 and 452 at
  // 2048.
  if (in_size > 0x10000u) return false;
  std::array<std::uint8_t, ezusb_download_chunk> piece{};
  for (DWORD offset = 0; offset < in_size; offset += ezusb_download_chunk) {
    const std::uint32_t size = std::min<std::uint32_t>(ezusb_download_chunk, in_size - offset);
    // Each piece is copied first because the bus takes a writable buffer; an empty image sends
    // nothing and succeeds.
    std::memcpy(piece.data(), in + offset, size);
    const usb_setup_packet setup =
        usb_setup(request_type_vendor_out, BOARD_REQUEST_RAM_WRITE,
                  static_cast<std::uint16_t>(offset), 0, static_cast<std::uint16_t>(size));
    std::uint32_t actual = 0;
    if (bus_.control_transfer(h.device_id, setup, piece.data(), &actual,
                              ezusb_control_timeout_ms) != usb_status::ok)
      return false;
  }
  return true;
}

bool ezusb_driver::get_string(open_handle& h, const unsigned char* in, DWORD in_size,
                              unsigned char* out, DWORD out_size, DWORD* returned) {
  if (in_size < string_request_size || out_size == 0) return false;
  // wLength is 16 bits, so a larger reply buffer asks for 0xFFFF bytes.
  const std::uint16_t length = static_cast<std::uint16_t>(std::min<DWORD>(out_size, 0xFFFF));
  const usb_setup_packet setup =
      usb_setup(request_type_standard_in, USB_REQUEST_GET_DESCRIPTOR,
                static_cast<std::uint16_t>((USB_DESCRIPTOR_STRING << 8) | in[string_request_index]),
                get_le16(in + string_request_language), length);
  std::uint32_t actual = 0;
  if (bus_.control_transfer(h.device_id, setup, out, &actual, ezusb_control_timeout_ms) !=
      usb_status::ok)
    return false;
  if (returned != nullptr) *returned = actual;
  return true;
}

// A pipe whose transfer timed out stays failed on this handle, as a halted
// pipe would: a device that stopped taking the stream then fails the rest of
// the transfers at once instead of making each one wait out its time-out.
bool ezusb_driver::pipe_transfer(open_handle& h, bool to_device, const unsigned char* in,
                                 DWORD in_size, unsigned char* out, DWORD out_size,
                                 DWORD* returned) {
  if (in_size < pipe_record_size) return false;
  // The record holds only the pipe number; the data buffer in both directions is out.
  const std::uint32_t pipe = get_le32(in);
  const started_device* device = find_started(h.device_id);
  if (device == nullptr || pipe >= static_cast<std::uint32_t>(device->pipe_count)) return false;
  const ezusb_pipe& p = device->pipes[pipe];
  const bool pipe_is_out = (p.endpoint & USB_DIR_IN) == 0;
  // Bit 7 of the endpoint address marks IN, so a bulk write to an IN pipe, or a read from an OUT
  // pipe, fails.
  if (pipe_is_out != to_device || h.pipe_failed[pipe]) return false;
  // A zero-length transfer succeeds without reaching the bus.
  if (out_size == 0) return true;
  std::uint32_t actual = 0;
  const usb_status status = bus_.data_transfer(h.device_id, p.endpoint, out, out_size, p.max_packet,
                                               &actual, ezusb_data_timeout_ms);
  // Only a time-out latches; any other bus error fails just this call.
  if (status == usb_status::timeout) h.pipe_failed[pipe] = true;
  if (status != usb_status::ok) return false;
  if (returned != nullptr) *returned = actual;
  return true;
}

}  // namespace kodrik
