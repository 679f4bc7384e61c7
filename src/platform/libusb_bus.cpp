/*
 * Implements the usb_bus interface over libusb, with every libusb call made through a libusb_calls
 * table so either the real functions or a scripted set can be plugged in. refresh rebuilds the
 * list of matching boards whenever list_devices is called, and whenever next_event finds its queue
 * empty. It compares the new list with the old by device object and place, queueing attach and
 * detach events and carrying ids over. Open handles live in a fixed table of slots keyed by id and
 * counted per open_device call; the interface is claimed on the first data transfer and released
 * before a configuration change and on close. The destructor closes open slots, drops held device
 * references and ends the libusb context.
 */
#include "platform/libusb_bus.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

namespace kodrik {

namespace {

// Every claim, release and kernel-driver call in this file goes to this interface number.
constexpr int board_interface = 0;

// The real sleep behind libusb_calls::sleep_ms: it blocks the calling thread for ms milliseconds
// of wall time.
void sleep_on_wall_clock(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Frees the device list however the function that holds it ends.
class device_list {
 public:
  // A negative count is a libusb error code; it becomes an empty list, so size() never goes
  // negative and the destructor frees nothing.
  device_list(const libusb_calls& calls, libusb_context* context) : calls_(calls) {
    count_ = calls_.get_device_list(context, &list_);
    if (count_ < 0) {
      count_ = 0;
      list_ = nullptr;
    }
  }
  ~device_list() {
    // The 1 makes libusb drop the list's own reference on each device, so a device kept past this
    // point needs a reference of its own from ref_device, as list_boards takes.
    if (list_ != nullptr) calls_.free_device_list(list_, 1);
  }
  device_list(const device_list&) = delete;
  device_list& operator=(const device_list&) = delete;

  ssize_t size() const { return count_; }
  // There is no bounds check; callers keep i below size().
  libusb_device* at(ssize_t i) const { return list_[i]; }

 private:
  const libusb_calls& calls_;
  libusb_device** list_ = nullptr;
  ssize_t count_ = 0;
};

}  // namespace

// Only the one vendor id matches, and then only a product found in libusb_board_products; any
// other product under that vendor gives false.
bool libusb_is_board(std::uint16_t vendor, std::uint16_t product) {
  return vendor == libusb_board_vendor &&
         std::find(libusb_board_products.begin(), libusb_board_products.end(), product) !=
             libusb_board_products.end();
}

// Built once, on the first call, as a function-local static, so every bus made with it shares one
// table that outlives them; the entries must follow the field order of libusb_calls.
const libusb_calls& libusb_system_calls() {
  static const libusb_calls calls{
      libusb_init,
      libusb_exit,
      libusb_get_device_list,
      libusb_free_device_list,
      libusb_ref_device,
      libusb_unref_device,
      libusb_get_device_descriptor,
      libusb_get_bus_number,
      libusb_get_port_numbers,
      libusb_get_device_address,
      libusb_open,
      libusb_close,
      libusb_kernel_driver_active,
      libusb_detach_kernel_driver,
      libusb_attach_kernel_driver,
      libusb_set_configuration,
      libusb_claim_interface,
      libusb_release_interface,
      libusb_control_transfer,
      libusb_bulk_transfer,
      sleep_on_wall_clock,
  };
  return calls;
}

// Every non-negative result, byte counts as well as LIBUSB_SUCCESS, is ok; only timeout, pipe and
// no-device errors get statuses of their own, and the rest fold into error.
usb_status libusb_status_of(int result) {
  if (result >= 0) return usb_status::ok;
  switch (result) {
    case LIBUSB_ERROR_TIMEOUT:
      return usb_status::timeout;
    case LIBUSB_ERROR_PIPE:
      return usb_status::stall;
    case LIBUSB_ERROR_NO_DEVICE:
      return usb_status::no_device;
    default:
      return usb_status::error;
  }
}

// If init fails, the context is cleared and started_ stays false; refresh then does nothing, so no
// device is listed and every open_device gives no_device.
libusb_bus::libusb_bus(const libusb_calls& calls) : calls_(calls) {
  started_ = calls_.init(&context_) == LIBUSB_SUCCESS;
  if (!started_) context_ = nullptr;
}

// Open slots are closed first, while the context still exists; then the references list_boards
// took are dropped, and exit comes last.
libusb_bus::~libusb_bus() {
  for (auto& entry : open_) {
    if (entry.id != 0) close_entry(entry);
  }
  for (int i = 0; i < listed_count_; ++i) calls_.unref_device(listed_[i].device);
  if (started_) calls_.exit(context_);
}

// Fails on a libusb error for the port chain or on more ports than the array holds, so such a
// device is left out rather than compared on a cut-off chain.
bool libusb_bus::location_of(libusb_device* device, libusb_location& where) const {
  where.bus = calls_.get_bus_number(device);
  const int ports = calls_.get_port_numbers(device, where.ports.data(), libusb_max_ports);
  if (ports < 0 || ports > libusb_max_ports) return false;
  where.port_count = static_cast<std::uint8_t>(ports);
  where.address = calls_.get_device_address(device);
  return true;
}

// Ports past port_count are ignored, so leftover values in the tail of the array never make two
// places differ.
bool libusb_same_place(const libusb_location& a, const libusb_location& b) {
  return a.bus == b.bus && a.port_count == b.port_count && a.address == b.address &&
         std::equal(a.ports.begin(), a.ports.begin() + a.port_count, b.ports.begin());
}

// Ports compare as sequences, so a prefix sorts first: a device behind port 1 comes before one
// behind 1.2, and 1.2 before 2. The address decides only when bus and ports are equal.
bool libusb_before_in_bus_order(const libusb_location& a, const libusb_location& b) {
  if (a.bus != b.bus) return a.bus < b.bus;
  if (std::lexicographical_compare(a.ports.begin(), a.ports.begin() + a.port_count, b.ports.begin(),
                                   b.ports.begin() + b.port_count))
    return true;
  if (std::lexicographical_compare(b.ports.begin(), b.ports.begin() + b.port_count, a.ports.begin(),
                                   a.ports.begin() + a.port_count))
    return false;
  return a.address < b.address;
}

// The boards attached now, in bus order, each with a reference of its own.
int libusb_bus::list_boards(std::array<listed_device, libusb_max_listed>& now) {
  int count = 0;
  device_list devices(calls_, context_);
  // Stops at libusb_max_listed matches; further boards are left out of this listing.
  for (ssize_t i = 0; i < devices.size() && count < libusb_max_listed; ++i) {
    libusb_device_descriptor descriptor{};
    if (calls_.get_device_descriptor(devices.at(i), &descriptor) != LIBUSB_SUCCESS) continue;
    if (!libusb_is_board(descriptor.idVendor, descriptor.idProduct)) continue;
    listed_device& entry = now[count];
    // An entry whose location fails has been written into but is not counted, so the next match
    // reuses the same slot.
    if (!location_of(devices.at(i), entry.where)) continue;
    // The extra reference keeps the device object alive after device_list frees the list at the
    // end of this function; refresh drops it when the list is replaced.
    entry.device = calls_.ref_device(devices.at(i));
    entry.vendor = descriptor.idVendor;
    entry.product = descriptor.idProduct;
    ++count;
  }
  // Sorting after filtering gives list_devices its bus order, whatever order libusb returned.
  std::sort(now.begin(), now.begin() + count, [](const listed_device& a, const listed_device& b) {
    return libusb_before_in_bus_order(a.where, b.where);
  });
  return count;
}

// Takes a fresh look at the bus: devices that are gone give detach events,
// devices not seen before get a new id and give attach events.
void libusb_bus::refresh() {
  // Without a libusb context the list stays empty and no events are made.
  if (!started_) return;
  std::array<listed_device, libusb_max_listed> now{};
  const int now_count = list_boards(now);
  // Matching both the object and its place makes a reused object at a new place, or a new object
  // at the old place, count as a detach plus an attach with a new id.
  const auto same_attach = [](const listed_device& a, const listed_device& b) {
    return a.device == b.device && libusb_same_place(a.where, b.where);
  };
  // Detaches are queued before attaches, so a replaced device gives its detach event before its
  // successor's attach.
  for (int i = 0; i < listed_count_; ++i) {
    const listed_device& old = listed_[i];
    if (std::none_of(now.begin(), now.begin() + now_count,
                     [&](const listed_device& d) { return same_attach(d, old); }))
      events_.push_back({usb_event_kind::detached, old.id});
  }
  for (int i = 0; i < now_count; ++i) {
    listed_device& entry = now[i];
    const auto known = std::find_if(listed_.begin(), listed_.begin() + listed_count_,
                                    [&](const listed_device& d) { return same_attach(d, entry); });
    if (known != listed_.begin() + listed_count_) {
      // A device still attached keeps its id; entries in now carry id 0 until set here.
      entry.id = known->id;
    } else {
      // Ids start at 1 and only grow, so 0 never names a listed device and stays free to mark an
      // empty open slot.
      entry.id = ++last_id_;
      events_.push_back({usb_event_kind::attached, entry.id});
    }
  }
  // The old references are dropped only after the new list holds its own, so during the pointer
  // comparison no device present in both lists is freed and no freed address can be taken by a new
  // object.
  for (int i = 0; i < listed_count_; ++i) calls_.unref_device(listed_[i].device);
  listed_ = now;
  listed_count_ = now_count;
}

// Returns the full count even when it exceeds capacity, so a caller can size a second call; only
// the first capacity entries are written.
int libusb_bus::list_devices(usb_device_info* devices, int capacity) {
  refresh();
  for (int i = 0; i < listed_count_ && i < capacity; ++i)
    devices[i] = {listed_[i].id, listed_[i].vendor, listed_[i].product};
  return listed_count_;
}

// The bus is scanned only when no event is waiting, so queued events are handed out before another
// scan.
bool libusb_bus::next_event(usb_event& event) {
  if (events_.empty()) refresh();
  if (events_.empty()) return false;
  event = events_.front();
  events_.pop_front();
  return true;
}

const libusb_bus::listed_device* libusb_bus::find_listed(std::uint32_t id) const {
  for (int i = 0; i < listed_count_; ++i) {
    if (listed_[i].id == id) return &listed_[i];
  }
  return nullptr;
}

// Id 0 marks a free slot, so asking for id 0 finds nothing instead of a free slot.
libusb_bus::open_device_entry* libusb_bus::find_open(std::uint32_t id) {
  for (auto& entry : open_) {
    if (id != 0 && entry.id == id) return &entry;
  }
  return nullptr;
}

// The driver model opens a device once per handle; libusb opens it once.
usb_status libusb_bus::open_device(std::uint32_t id) {
  // A device already open only gains a count; its one libusb handle is shared, and close_device
  // closes it when the count falls back to 0.
  if (open_device_entry* entry = find_open(id)) {
    ++entry->open_count;
    return usb_status::ok;
  }
  const listed_device* listed = find_listed(id);
  if (listed == nullptr) return usb_status::no_device;
  auto slot = std::find_if(open_.begin(), open_.end(),
                           [](const open_device_entry& e) { return e.id == 0; });
  // All libusb_max_open slots are in use.
  if (slot == open_.end()) return usb_status::error;
  libusb_device_handle* handle = nullptr;
  const usb_status status = libusb_status_of(calls_.open(listed->device, &handle));
  if (status != usb_status::ok) return status;
  *slot = open_device_entry{};
  slot->id = id;
  slot->open_count = 1;
  slot->handle = handle;
  return usb_status::ok;
}

void libusb_bus::close_device(std::uint32_t id) {
  open_device_entry* entry = find_open(id);
  // Closing an id that is not open does nothing; once the count reaches 0 the slot is freed, so
  // further closes find nothing.
  if (entry == nullptr || --entry->open_count > 0) return;
  close_entry(*entry);
}

// Gives the interface back, and to the kernel driver that had it, if any.
void libusb_bus::close_entry(open_device_entry& entry) {
  // Release and reattach both need the handle, so close comes last; the slot is reset to free
  // afterwards.
  release_interface(entry);
  if (entry.detached_kernel_driver) calls_.attach_kernel_driver(entry.handle, board_interface);
  calls_.close(entry.handle);
  entry = open_device_entry{};
}

// A kernel driver bound to the board's interface (Linux only; elsewhere the
// question is not supported and the answer is "none") would keep us from
// selecting the configuration and from claiming the interface.
void libusb_bus::detach_kernel_driver(open_device_entry& entry) {
  // Only a result of exactly 1 means a driver is bound; 0 and error codes both skip the detach.
  if (calls_.kernel_driver_active(entry.handle, board_interface) != 1) return;
  // The flag is set only on a successful detach, so close_entry reattaches only a driver removed
  // here.
  if (calls_.detach_kernel_driver(entry.handle, board_interface) == LIBUSB_SUCCESS)
    entry.detached_kernel_driver = true;
}

usb_status libusb_bus::claim_interface(open_device_entry& entry) {
  // The interface is claimed at most once per open; set_configuration and close_entry clear the
  // flag through release_interface.
  if (entry.claimed) return usb_status::ok;
  detach_kernel_driver(entry);
  const usb_status status = libusb_status_of(calls_.claim_interface(entry.handle, board_interface));
  // On failure claimed stays false, so the next data transfer tries again.
  entry.claimed = status == usb_status::ok;
  return status;
}

void libusb_bus::release_interface(open_device_entry& entry) {
  if (!entry.claimed) return;
  calls_.release_interface(entry.handle, board_interface);
  entry.claimed = false;
}

// SET_CONFIGURATION goes through the operating system rather than straight to
// the device, so that the system's view of the configuration (its
// interfaces, endpoints and data toggles) matches the device's. The same
// configuration selected again resets the device's endpoints, as on a
// driver's start.
usb_status libusb_bus::set_configuration(open_device_entry& entry, std::uint16_t value) {
  // The interface is released first because the configuration cannot change while it is claimed;
  // the next data transfer claims it again.
  release_interface(entry);
  detach_kernel_driver(entry);
  // Only the low byte of wValue is the configuration value: 0x0101 selects configuration 1.
  const int configuration = value & 0xFF;
  // libusb asks for -1, not 0, to leave the device unconfigured.
  return libusb_status_of(
      calls_.set_configuration(entry.handle, configuration == 0 ? -1 : configuration));
}

usb_status libusb_bus::control_transfer(std::uint32_t id, const usb_setup_packet& setup,
                                        std::uint8_t* data, std::uint32_t* actual,
                                        std::uint32_t timeout_ms) {
  // Zeroed first, so a failed transfer never leaves an old count behind.
  if (actual != nullptr) *actual = 0;
  open_device_entry* entry = find_open(id);
  if (entry == nullptr) return usb_status::no_device;
  // A request with a data stage needs a buffer; a zero-length request may pass nullptr.
  if (usb_setup_length(setup) > 0 && data == nullptr) return usb_status::error;
  // A SET_CONFIGURATION whose request_type equals USB_TYPE_STANDARD goes to set_configuration
  // instead, and actual stays 0 for it.
  if (setup.request_type == USB_TYPE_STANDARD && setup.request == USB_REQUEST_SET_CONFIGURATION)
    return set_configuration(*entry, usb_setup_value(setup));
  const int result = calls_.control_transfer(entry->handle, setup.request_type, setup.request,
                                             usb_setup_value(setup), usb_setup_index(setup), data,
                                             usb_setup_length(setup), timeout_ms);
  // A negative result is an error code; any other is the number of bytes moved in the data stage.
  if (result < 0) return libusb_status_of(result);
  if (actual != nullptr) *actual = static_cast<std::uint32_t>(result);
  return usb_status::ok;
}

// libusb splits the transfer into packets of the endpoint's own size, and an
// IN transfer ends at a short packet, as the bus interface asks; max_packet
// is therefore not needed here. Bulk calls serve the interrupt endpoint as
// well: Linux and macOS run them as single interrupt transfers.
usb_status libusb_bus::data_transfer(std::uint32_t id, std::uint8_t endpoint, std::uint8_t* data,
                                     std::uint32_t length, std::uint16_t /*max_packet*/,
                                     std::uint32_t* actual, std::uint32_t timeout_ms) {
  if (actual != nullptr) *actual = 0;
  open_device_entry* entry = find_open(id);
  if (entry == nullptr) return usb_status::no_device;
  // The length must fit libusb's int argument, so anything above INT_MAX fails before a transfer
  // starts.
  if (length > static_cast<std::uint32_t>(INT_MAX) || (length > 0 && data == nullptr))
    return usb_status::error;
  // Claiming on first use rather than at open means a device used only for control transfers never
  // has its interface claimed or a kernel driver detached.
  const usb_status claimed = claim_interface(*entry);
  if (claimed != usb_status::ok) return claimed;
  int transferred = 0;
  const int result = calls_.bulk_transfer(entry->handle, endpoint, data, static_cast<int>(length),
                                          &transferred, timeout_ms);
  // libusb may report bytes moved along with an error such as a timeout, so the count is passed on
  // whatever the status.
  if (actual != nullptr && transferred > 0) *actual = static_cast<std::uint32_t>(transferred);
  return libusb_status_of(result);
}

// A real board runs on its own, so waiting is only the table's sleep.
void libusb_bus::wait_ms(std::uint32_t ms) { calls_.sleep_ms(ms); }

namespace {

// Owns one libusb_bus over the real libusb calls; the bus lives exactly as long as the backend.
class libusb_backend : public board_backend {
 public:
  libusb_backend() : bus_(libusb_system_calls()) {}
  usb_bus& bus() override { return bus_; }

 private:
  libusb_bus bus_;
};

}  // namespace

std::unique_ptr<board_backend> make_libusb_backend() { return std::make_unique<libusb_backend>(); }

}  // namespace kodrik
