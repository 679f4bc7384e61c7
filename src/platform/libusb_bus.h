// A real board on the USB bus, reached through libusb-1.0 (Linux, macOS).
// The bus lists only the devices kodrik can work with: an AN21xx controller
// in its power-on default state, or one running kodrik's firmware. They are
// listed in bus order (bus number, then the chain of hub ports, then
// address), so a board keeps its place while it drops off the bus and comes
// back under its new identity.
//
// A listed device is one attach of a device: the bus holds a reference on
// libusb's device object, which libusb replaces when the device leaves the
// bus and comes back, and compares its place too (Linux hands the same
// object back for a bus and address seen again). A device that comes back is
// therefore a new device with a new id, as the driver model expects.
//
// Every libusb call goes through a table of function pointers, so that tests
// can put a scripted libusb in its place. The table has libusb's own
// signatures; libusb_system_calls() holds the real functions.
#ifndef KODRIK_PLATFORM_LIBUSB_BUS_H
#define KODRIK_PLATFORM_LIBUSB_BUS_H

#include "platform/board_backend.h"
#include "platform/usb_bus.h"
#include "protocol/board_usb.h"

#include <libusb.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

namespace kodrik {

// The controller maker's vendor id and the products served under it: the
// AN2131 default device, and kodrik's firmware after it has taken over.
constexpr std::uint16_t libusb_board_vendor = BOARD_VENDOR_ID;
constexpr std::array<std::uint16_t, 2> libusb_board_products{BOARD_BARE_PRODUCT_ID,
                                                             BOARD_FIRMWARE_PRODUCT_ID};

constexpr int libusb_max_listed = 16;  // matching devices tracked at a time
constexpr int libusb_max_ports = 7;    // the deepest hub chain USB allows
constexpr int libusb_max_open = 16;

// True for a vendor and product the bus lists.
bool libusb_is_board(std::uint16_t vendor, std::uint16_t product);

// Where a device sits: its bus, the hub ports from the root down, its address.
struct libusb_location {
  std::uint8_t bus = 0;
  std::uint8_t port_count = 0;
  std::array<std::uint8_t, libusb_max_ports> ports{};
  std::uint8_t address = 0;
};
bool libusb_same_place(const libusb_location& a, const libusb_location& b);
// Bus order: bus number, then the hub ports from the root down, then address.
bool libusb_before_in_bus_order(const libusb_location& a, const libusb_location& b);

struct libusb_calls {
  int (*init)(libusb_context** context);
  void (*exit)(libusb_context* context);
  ssize_t (*get_device_list)(libusb_context* context, libusb_device*** list);
  void (*free_device_list)(libusb_device** list, int unref_devices);
  libusb_device* (*ref_device)(libusb_device* device);
  void (*unref_device)(libusb_device* device);
  int (*get_device_descriptor)(libusb_device* device, libusb_device_descriptor* descriptor);
  std::uint8_t (*get_bus_number)(libusb_device* device);
  int (*get_port_numbers)(libusb_device* device, std::uint8_t* ports, int capacity);
  std::uint8_t (*get_device_address)(libusb_device* device);
  int (*open)(libusb_device* device, libusb_device_handle** handle);
  void (*close)(libusb_device_handle* handle);
  int (*kernel_driver_active)(libusb_device_handle* handle, int interface_number);
  int (*detach_kernel_driver)(libusb_device_handle* handle, int interface_number);
  int (*attach_kernel_driver)(libusb_device_handle* handle, int interface_number);
  int (*set_configuration)(libusb_device_handle* handle, int configuration);
  int (*claim_interface)(libusb_device_handle* handle, int interface_number);
  int (*release_interface)(libusb_device_handle* handle, int interface_number);
  int (*control_transfer)(libusb_device_handle* handle, std::uint8_t request_type,
                          std::uint8_t request, std::uint16_t value, std::uint16_t index,
                          unsigned char* data, std::uint16_t length, unsigned int timeout_ms);
  int (*bulk_transfer)(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                       int length, int* transferred, unsigned int timeout_ms);
  // Not libusb: how the bus lets time pass (the wall clock, for a real board).
  void (*sleep_ms)(std::uint32_t ms);
};

// The real libusb functions and a real sleep.
const libusb_calls& libusb_system_calls();

// libusb's result codes in the bus's terms.
usb_status libusb_status_of(int result);

class libusb_bus : public usb_bus {
 public:
  // A bus whose libusb does not start (no USB support in the system) lists
  // no devices.
  explicit libusb_bus(const libusb_calls& calls);
  ~libusb_bus() override;
  libusb_bus(const libusb_bus&) = delete;
  libusb_bus& operator=(const libusb_bus&) = delete;

  int list_devices(usb_device_info* devices, int capacity) override;
  bool next_event(usb_event& event) override;
  usb_status open_device(std::uint32_t id) override;
  void close_device(std::uint32_t id) override;
  usb_status control_transfer(std::uint32_t id, const usb_setup_packet& setup, std::uint8_t* data,
                              std::uint32_t* actual, std::uint32_t timeout_ms) override;
  usb_status data_transfer(std::uint32_t id, std::uint8_t endpoint, std::uint8_t* data,
                           std::uint32_t length, std::uint16_t max_packet, std::uint32_t* actual,
                           std::uint32_t timeout_ms) override;
  void wait_ms(std::uint32_t ms) override;

 private:
  struct listed_device {
    std::uint32_t id = 0;
    libusb_device* device = nullptr;  // referenced while listed
    libusb_location where;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
  };
  struct open_device_entry {
    std::uint32_t id = 0;  // 0: slot free
    int open_count = 0;
    libusb_device_handle* handle = nullptr;
    bool claimed = false;
    bool detached_kernel_driver = false;
  };

  void refresh();
  int list_boards(std::array<listed_device, libusb_max_listed>& now);
  bool location_of(libusb_device* device, libusb_location& where) const;
  const listed_device* find_listed(std::uint32_t id) const;
  open_device_entry* find_open(std::uint32_t id);
  void detach_kernel_driver(open_device_entry& entry);
  usb_status claim_interface(open_device_entry& entry);
  void release_interface(open_device_entry& entry);
  void close_entry(open_device_entry& entry);
  usb_status set_configuration(open_device_entry& entry, std::uint16_t value);

  const libusb_calls& calls_;
  libusb_context* context_ = nullptr;
  bool started_ = false;
  std::array<listed_device, libusb_max_listed> listed_{};
  int listed_count_ = 0;
  std::uint32_t last_id_ = 0;
  std::deque<usb_event> events_;
  std::array<open_device_entry, libusb_max_open> open_{};
};

// The stand-in's backend for real boards: a libusb bus over the real libusb.
std::unique_ptr<board_backend> make_libusb_backend();

}  // namespace kodrik

#endif
