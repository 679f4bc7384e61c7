/*
 * Builds the descriptors of the device the core presents on its own and answers standard requests
 * for it. Both descriptors are built once into function-local statics, and answer_default_request
 * copies the one asked for into `reply`. The configuration and alternate setting the host picks
 * are kept in a caller-owned DefaultDeviceState, so each caller keeps its own copy.
 */
#include "default_device.h"

#include "protocol/board_usb.h"

namespace an21xx {
namespace {

// 0xFF is the USB vendor-specific code, used here for class, subclass and protocol alike.
constexpr uint8_t kVendorClass = 0xFF;

void add_interface(std::vector<uint8_t>& d, uint8_t alt, uint8_t endpoints) {
  // The layout is bLength 9, the type, interface number 0, the alternate setting, the endpoint
  // count, the class triple and no string index.
  d.insert(d.end(), {9, USB_DESCRIPTOR_INTERFACE, 0, alt, endpoints, kVendorClass, kVendorClass,
                     kVendorClass, 0});
}

void add_endpoint(std::vector<uint8_t>& d, uint8_t address, uint8_t type, uint8_t interval) {
  // The max packet size is stored little-endian as 64, 0.
  d.insert(d.end(), {7, USB_DESCRIPTOR_ENDPOINT, address, type, 64, 0, interval});
}

void add_bulk_pairs(std::vector<uint8_t>& d, int first, int last) {
  // Adds an IN then an OUT descriptor for each endpoint, so endpoints 2 to 7 give 12 descriptors.
  for (int ep = first; ep <= last; ++ep) {
    add_endpoint(d, uint8_t(USB_DIR_IN | ep), USB_TRANSFER_BULK, 0);
    add_endpoint(d, uint8_t(ep), USB_TRANSFER_BULK, 0);
  }
}

std::vector<uint8_t> make_configuration() {
  // The total-length bytes start as 0, 0 and are filled in at the end. The header declares one
  // interface and configuration value 1.
  std::vector<uint8_t> d = {9, USB_DESCRIPTOR_CONFIGURATION, 0, 0, 1, 1, 0, 0x80, 0x32};
  add_interface(d, 0, 0);
  // Alternate setting 1 holds 14 endpoints: interrupt IN and OUT on endpoint 1 plus the 12 bulk
  // ones. Setting 0 has none and setting 2 only the bulk ones.
  add_interface(d, 1, 14);
  add_endpoint(d, USB_DIR_IN | 1, USB_TRANSFER_INTERRUPT, 1);
  add_endpoint(d, 0x01, USB_TRANSFER_INTERRUPT, 1);
  add_bulk_pairs(d, 2, 7);
  add_interface(d, 2, 12);
  add_bulk_pairs(d, 2, 7);
  // The total is 9 + 3 * 9 + 14 * 7 + 12 * 7 = 218. It is written little-endian, so the high byte
  // is 0.
  d[2] = uint8_t(d.size());
  d[3] = uint8_t(d.size() >> 8);
  return d;
}

}  // namespace

const std::vector<uint8_t>& default_device_descriptor() {
  // Multi-byte fields are stored low byte first: bcdUSB, the vendor and product IDs and bcdDevice.
  // No string indices are given, and there is one configuration.
  static const std::vector<uint8_t> d = {18,
                                         USB_DESCRIPTOR_DEVICE,
                                         0x00,
                                         0x01,
                                         kVendorClass,
                                         kVendorClass,
                                         kVendorClass,
                                         64,
                                         BOARD_VENDOR_ID & 0xFF,
                                         BOARD_VENDOR_ID >> 8,
                                         BOARD_BARE_PRODUCT_ID & 0xFF,
                                         BOARD_BARE_PRODUCT_ID >> 8,
                                         0x00,
                                         0x00,
                                         0,
                                         0,
                                         0,
                                         1};
  return d;
}

const std::vector<uint8_t>& default_configuration_descriptor() {
  // Built on the first call; later calls return the same vector.
  static const std::vector<uint8_t> d = make_configuration();
  return d;
}

bool answer_default_request(const usb_setup_packet& s, DefaultDeviceState& state,
                            std::vector<uint8_t>& reply) {
  // Cleared first, so `reply` is empty after a false return or a request with no data stage.
  reply.clear();
  if ((s.request_type & USB_TYPE_MASK) != USB_TYPE_STANDARD) return false;
  switch (s.request) {
    case USB_REQUEST_GET_STATUS:
      // Returns two zero bytes whatever the recipient.
      reply = {0, 0};
      return true;
    case USB_REQUEST_CLEAR_FEATURE:
    case USB_REQUEST_SET_FEATURE:
      // Feature requests are accepted and change nothing.
      return true;
    case USB_REQUEST_GET_DESCRIPTOR: {
      uint8_t type = s.value_high, index = s.value_low;
      if (type == USB_DESCRIPTOR_DEVICE && index == 0)
        reply = default_device_descriptor();
      else if (type == USB_DESCRIPTOR_CONFIGURATION && index == 0)
        reply = default_configuration_descriptor();
      else
        return false;  // no strings, no other descriptors
      return true;
    }
    case USB_REQUEST_GET_CONFIGURATION:
      reply = {state.configuration};
      return true;
    case USB_REQUEST_SET_CONFIGURATION:
      // The value is stored without checking it against the one configuration. GET_CONFIGURATION
      // then echoes it back.
      state.configuration = s.value_low;
      return true;
    case USB_REQUEST_GET_INTERFACE:
      reply = {state.alt_setting};
      return true;
    case USB_REQUEST_SET_INTERFACE:
      state.alt_setting = s.value_low;
      return true;
    default:
      return false;
  }
}

}  // namespace an21xx
