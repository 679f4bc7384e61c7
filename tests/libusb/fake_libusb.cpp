/*
 * Stands in for libusb through a table of function pointers that calls() returns. Every function
 * acts on the fake_libusb object whose lifetime is current, reached through the active pointer. A
 * device handed out by a list is a fake_object keyed by an attach number and kept in a static map,
 * and an open handle points at that record. Reference counts per attach are checked at each use,
 * at unref and at destruction, and each problem is recorded as a test failure. Writing 0 to CPUCS
 * takes the device off the bus and queues a changed copy that returns after a set number of
 * fake_sleep_ms calls. Each call appends a line to log, which lines_of filters by first word.
 */
#include "fake_libusb.h"

#include "platform/ezusb_ioctl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using namespace kodrik;

// Null outside a fake_libusb's lifetime. Every fake call dereferences it.
fake_libusb* active = nullptr;

// libusb's device object for one attach, and an open handle on it.
struct fake_object {
  int attach;
  std::uint8_t bus;
  std::vector<std::uint8_t> ports;
  std::uint8_t address;
};
struct fake_handle {
  fake_object* object;
};

// The map persists across fake_libusb instances. std::map nodes do not move on insert, so pointers
// already handed out stay valid as new attaches are added.
std::map<int, fake_object>& objects() {
  static std::map<int, fake_object> all;
  return all;
}

// Only the device variant checks that a reference is held; the handle variant does not.
fake_object* object_of(libusb_device* device) {
  fake_object* object = reinterpret_cast<fake_object*>(device);
  if (active->references[object->attach] <= 0)
    ADD_FAILURE() << "libusb device used with no reference held";
  return object;
}
fake_object* object_of(libusb_device_handle* handle) {
  return reinterpret_cast<fake_handle*>(handle)->object;
}

// Returns null once the device has left the bus. Calls on old handles then report
// LIBUSB_ERROR_NO_DEVICE.
fake_libusb_device* device_of(const fake_object* object) {
  for (auto& d : active->devices) {
    if (d.attach == object->attach) return &d;
  }
  return nullptr;
}

// A device with attach 0 gets the next number on its first listing. The record is rewritten from
// the device's current fields on each listing, at the same address.
libusb_device* object_for(fake_libusb_device& d) {
  if (d.attach == 0) d.attach = ++active->next_attach;
  fake_object& object = objects()[d.attach];
  object = fake_object{d.attach, d.bus, d.ports, d.address};
  return reinterpret_cast<libusb_device*>(&object);
}

void log_line(const std::string& line) { active->log.push_back(line); }

// For example, bus 1 with ports {2, 3} gives "1-2.3", and no ports gives "1-".
std::string place_text(std::uint8_t bus, const std::vector<std::uint8_t>& ports) {
  std::string place = std::to_string(bus) + "-";
  for (std::size_t i = 0; i < ports.size(); ++i) place += (i ? "." : "") + std::to_string(ports[i]);
  return place;
}

// The context is the active fake itself, and init_result lets a test make init fail.
int fake_init(libusb_context** context) {
  *context = reinterpret_cast<libusb_context*>(active);
  return active->init_result;
}

void fake_exit(libusb_context*) { log_line("exit"); }

libusb_device* fake_ref_device(libusb_device* device) {
  ++active->references[reinterpret_cast<fake_object*>(device)->attach];
  return device;
}

void fake_unref_device(libusb_device* device) {
  if (--active->references[object_of(device)->attach] < 0) ADD_FAILURE() << "unreferenced twice";
}

// Each entry takes one reference. The array holds n+1 entries, with a null terminator for the free
// call to walk.
ssize_t fake_get_device_list(libusb_context*, libusb_device*** list) {
  ++active->lists_taken;
  const std::size_t n = active->devices.size();
  *list = new libusb_device*[n + 1];
  for (std::size_t i = 0; i < n; ++i) (*list)[i] = fake_ref_device(object_for(active->devices[i]));
  (*list)[n] = nullptr;
  return static_cast<ssize_t>(n);
}

// Lists must be freed with unref set, so that every reference taken above is dropped.
void fake_free_device_list(libusb_device** list, int unref) {
  ++active->lists_freed;
  if (unref == 0) ADD_FAILURE() << "device list freed without dropping its references";
  for (libusb_device** d = list; *d != nullptr; ++d) fake_unref_device(*d);
  delete[] list;
}

// The descriptor is zeroed first, so vendor and product are its only set fields.
int fake_get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor) {
  const fake_libusb_device* d = device_of(object_of(device));
  if (d == nullptr) return LIBUSB_ERROR_NO_DEVICE;
  *descriptor = libusb_device_descriptor{};
  descriptor->idVendor = d->vendor;
  descriptor->idProduct = d->product;
  return LIBUSB_SUCCESS;
}

std::uint8_t fake_get_bus_number(libusb_device* device) { return object_of(device)->bus; }

// If the device has more ports than capacity, nothing is copied.
int fake_get_port_numbers(libusb_device* device, std::uint8_t* ports, int capacity) {
  const auto& p = object_of(device)->ports;
  if (static_cast<int>(p.size()) > capacity) return LIBUSB_ERROR_OVERFLOW;
  std::copy(p.begin(), p.end(), ports);
  return static_cast<int>(p.size());
}

std::uint8_t fake_get_device_address(libusb_device* device) { return object_of(device)->address; }

// The open is logged before open_result is checked, so a failed open still appears in the log. A
// successful open takes a reference and counts a handle, and close returns both.
int fake_open(libusb_device* device, libusb_device_handle** handle) {
  fake_object* object = object_of(device);
  const fake_libusb_device* d = device_of(object);
  if (d == nullptr) return LIBUSB_ERROR_NO_DEVICE;
  log_line("open " + fake_place(*d));
  if (active->open_result != LIBUSB_SUCCESS) return active->open_result;
  *handle = reinterpret_cast<libusb_device_handle*>(new fake_handle{object});
  fake_ref_device(device);
  ++active->open_handles;
  return LIBUSB_SUCCESS;
}

// The close is logged from the object snapshot rather than from the device, so it works after the
// device has left the bus.
void fake_close(libusb_device_handle* handle) {
  fake_handle* h = reinterpret_cast<fake_handle*>(handle);
  log_line("close " + place_text(h->object->bus, h->object->ports));
  fake_unref_device(reinterpret_cast<libusb_device*>(h->object));
  --active->open_handles;
  delete h;
}

int fake_kernel_driver_active(libusb_device_handle* handle, int) {
  const fake_libusb_device* d = device_of(object_of(handle));
  if (d == nullptr) return LIBUSB_ERROR_NO_DEVICE;
  return d->kernel_driver ? 1 : 0;
}

int fake_detach_kernel_driver(libusb_device_handle* handle, int interface_number) {
  fake_libusb_device* d = device_of(object_of(handle));
  if (d == nullptr) return LIBUSB_ERROR_NO_DEVICE;
  log_line("detach " + std::to_string(interface_number));
  d->kernel_driver = false;
  return LIBUSB_SUCCESS;
}

// The attach is logged before the device check, unlike detach, so an attach on a departed device
// still shows in the log.
int fake_attach_kernel_driver(libusb_device_handle* handle, int interface_number) {
  log_line("attach " + std::to_string(interface_number));
  fake_libusb_device* d = device_of(object_of(handle));
  if (d == nullptr) return LIBUSB_ERROR_NO_DEVICE;
  d->kernel_driver = true;
  return LIBUSB_SUCCESS;
}

// Fails with busy while a kernel driver is attached, so callers must detach first.
int fake_set_configuration(libusb_device_handle* handle, int configuration) {
  log_line("set_configuration " + std::to_string(configuration));
  if (device_of(object_of(handle)) == nullptr) return LIBUSB_ERROR_NO_DEVICE;
  if (device_of(object_of(handle))->kernel_driver) return LIBUSB_ERROR_BUSY;
  return active->set_configuration_result;
}

int fake_claim_interface(libusb_device_handle* handle, int interface_number) {
  log_line("claim " + std::to_string(interface_number));
  const fake_libusb_device* d = device_of(object_of(handle));
  if (d == nullptr) return LIBUSB_ERROR_NO_DEVICE;
  if (d->kernel_driver) return LIBUSB_ERROR_BUSY;
  return active->claim_result;
}

// Always succeeds and does not check the device.
int fake_release_interface(libusb_device_handle*, int interface_number) {
  log_line("release " + std::to_string(interface_number));
  return LIBUSB_SUCCESS;
}

// The 8051 was started: the device leaves the bus and will come back.
void start_cpu(fake_libusb_device& d) {
  if (d.sleeps_until_back == 0) return;
  fake_libusb_device back = d;
  back.attach = 0;
  back.address = static_cast<std::uint8_t>(d.address + 1);
  back.product = BOARD_FIRMWARE_PRODUCT_ID;
  back.strings = d.strings_after_load;
  back.sleeps_until_back = 0;
  active->returning.emplace_back(back, d.sleeps_until_back);
  active->devices.erase(active->devices.begin() + (&d - active->devices.data()));
}

// The high byte of value selects the descriptor type and the low byte the string index. For
// example, a 9-byte request for a 32-byte configuration returns 9 bytes. A missing descriptor
// stalls with LIBUSB_ERROR_PIPE.
int answer_control(fake_libusb_device& d, std::uint8_t type, std::uint8_t request,
                   std::uint16_t value, unsigned char* data, std::uint16_t length) {
  if (type == (USB_DIR_IN | USB_TYPE_STANDARD) && request == USB_REQUEST_GET_DESCRIPTOR) {
    const std::vector<std::uint8_t>* descriptor = nullptr;
    const int descriptor_type = value >> 8;
    if (descriptor_type == USB_DESCRIPTOR_CONFIGURATION && !d.configuration.empty())
      descriptor = &d.configuration;
    if (descriptor_type == USB_DESCRIPTOR_STRING && d.strings.count(value & 0xFF))
      descriptor = &d.strings[value & 0xFF];
    if (descriptor == nullptr) return LIBUSB_ERROR_PIPE;
    const std::size_t n = std::min<std::size_t>(length, descriptor->size());
    std::copy(descriptor->begin(), descriptor->begin() + n, data);
    return static_cast<int>(n);
  }
  // RAM is grown to 64 KiB. Bytes past 0xFFFF are dropped, yet the full length is returned: value
  // 0xFFFE with length 4 stores 2 bytes and returns 4.
  if (type == USB_TYPE_VENDOR && request == BOARD_REQUEST_RAM_WRITE) {
    if (active->ram.size() < 0x10000) active->ram.resize(0x10000);
    for (std::uint16_t i = 0; i < length && value + i < 0x10000; ++i)
      active->ram[value + i] = data[i];
    // The CPU starts only on a single-byte write of 0 to CPUCS.
    if (value == an21xx_cpucs_address && length == 1 && data[0] == 0) start_cpu(d);
    return length;
  }
  return LIBUSB_ERROR_PIPE;
}

// A negative control_result fails every transfer after it is logged. A non-negative value is
// ignored.
int fake_control_transfer(libusb_device_handle* handle, std::uint8_t type, std::uint8_t request,
                          std::uint16_t value, std::uint16_t index, unsigned char* data,
                          std::uint16_t length, unsigned int timeout_ms) {
  char line[80];
  std::snprintf(line, sizeof line, "control %02x %02x %04x %04x %u t%u", type, request, value,
                index, length, timeout_ms);
  log_line(line);
  fake_libusb_device* d = device_of(object_of(handle));
  if (d == nullptr) return LIBUSB_ERROR_NO_DEVICE;
  if (active->control_result < 0) return active->control_result;
  return answer_control(*d, type, request, value, data, length);
}

// bulk_short_by shortens each transfer. For example, length 64, short by 4, with a 100-byte queued
// packet moves 60 bytes and drops the other 40. bulk_result is returned even when bytes were
// moved.
int fake_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                       int length, int* transferred, unsigned int timeout_ms) {
  char line[64];
  std::snprintf(line, sizeof line, "bulk %02x %d t%u", endpoint, length, timeout_ms);
  log_line(line);
  *transferred = 0;
  if (device_of(object_of(handle)) == nullptr) return LIBUSB_ERROR_NO_DEVICE;
  const int moved = std::max(0, length - active->bulk_short_by);
  if (endpoint & 0x80) {
    if (active->bulk_in.empty()) return LIBUSB_ERROR_TIMEOUT;
    const auto packet = active->bulk_in.front();
    active->bulk_in.pop_front();
    *transferred = std::min<int>(moved, static_cast<int>(packet.size()));
    std::copy(packet.begin(), packet.begin() + *transferred, data);
  } else {
    active->bulk_out.insert(active->bulk_out.end(), data, data + moved);
    *transferred = moved;
  }
  return active->bulk_result;
}

// Each call counts one tick whatever ms is. A device queued with 3 comes back on the third sleep.
void fake_sleep_ms(std::uint32_t ms) {
  log_line("sleep " + std::to_string(ms));
  auto& waiting = active->returning;
  for (auto& entry : waiting) --entry.second;
  for (auto it = waiting.begin(); it != waiting.end();) {
    if (it->second > 0) {
      ++it;
      continue;
    }
    active->devices.push_back(it->first);
    it = waiting.erase(it);
  }
}

// The initialisation is positional, so this order must match the member order of libusb_calls.
const libusb_calls fake_calls{
    fake_init,
    fake_exit,
    fake_get_device_list,
    fake_free_device_list,
    fake_ref_device,
    fake_unref_device,
    fake_get_device_descriptor,
    fake_get_bus_number,
    fake_get_port_numbers,
    fake_get_device_address,
    fake_open,
    fake_close,
    fake_kernel_driver_active,
    fake_detach_kernel_driver,
    fake_attach_kernel_driver,
    fake_set_configuration,
    fake_claim_interface,
    fake_release_interface,
    fake_control_transfer,
    fake_bulk_transfer,
    fake_sleep_ms,
};

}  // namespace

// Only one fake can be active at a time. Constructing a second one takes over from the first.
fake_libusb::fake_libusb() { active = this; }
fake_libusb::~fake_libusb() {
  for (const auto& [attach, count] : references) {
    if (count != 0) ADD_FAILURE() << count << " references left on attach " << attach;
  }
  active = nullptr;
}

const libusb_calls& fake_libusb::calls() const { return fake_calls; }

// Matching the word followed by a blank keeps "open" from matching a longer word that starts with
// it.
std::vector<std::string> fake_libusb::lines_of(const std::string& word) const {
  std::vector<std::string> lines;
  for (const auto& line : log) {
    if (line.compare(0, word.size() + 1, word + " ") == 0) lines.push_back(line);
  }
  return lines;
}

std::string fake_place(const fake_libusb_device& device) {
  return place_text(device.bus, device.ports);
}
