#include "default_device.h"

namespace an21xx {
namespace {

constexpr uint8_t kVendorClass = 0xFF;

void add_interface(std::vector<uint8_t>& d, uint8_t alt, uint8_t endpoints) {
  d.insert(d.end(), {9, 4, 0, alt, endpoints, kVendorClass, kVendorClass, kVendorClass, 0});
}

void add_endpoint(std::vector<uint8_t>& d, uint8_t address, uint8_t type, uint8_t interval) {
  d.insert(d.end(), {7, 5, address, type, 64, 0, interval});
}

void add_bulk_pairs(std::vector<uint8_t>& d, int first, int last) {
  for (int ep = first; ep <= last; ++ep) {
    add_endpoint(d, uint8_t(0x80 | ep), 2, 0);
    add_endpoint(d, uint8_t(ep), 2, 0);
  }
}

std::vector<uint8_t> make_configuration() {
  std::vector<uint8_t> d = {9, 2, 0, 0, 1, 1, 0, 0x80, 0x32};
  add_interface(d, 0, 0);
  add_interface(d, 1, 14);
  add_endpoint(d, 0x81, 3, 1);
  add_endpoint(d, 0x01, 3, 1);
  add_bulk_pairs(d, 2, 7);
  add_interface(d, 2, 12);
  add_bulk_pairs(d, 2, 7);
  d[2] = uint8_t(d.size());
  d[3] = uint8_t(d.size() >> 8);
  return d;
}

constexpr uint8_t kGetStatus = 0, kClearFeature = 1, kSetFeature = 3, kGetDescriptor = 6;
constexpr uint8_t kGetConfiguration = 8, kSetConfiguration = 9, kGetInterface = 10,
                  kSetInterface = 11;

}  // namespace

const std::vector<uint8_t>& default_device_descriptor() {
  static const std::vector<uint8_t> d = {18,   1, 0x00, 0x01, kVendorClass, kVendorClass,
                                         kVendorClass, 64, 0x47, 0x05, 0x31, 0x21,
                                         0x00, 0x00, 0,    0,    0,    1};
  return d;
}

const std::vector<uint8_t>& default_configuration_descriptor() {
  static const std::vector<uint8_t> d = make_configuration();
  return d;
}

bool answer_default_request(const Setup& s, DefaultDeviceState& state, std::vector<uint8_t>& reply) {
  reply.clear();
  if ((s.request_type & 0x60) != 0) return false;
  switch (s.request) {
    case kGetStatus: reply = {0, 0}; return true;
    case kClearFeature: case kSetFeature: return true;
    case kGetDescriptor: {
      uint8_t type = uint8_t(s.value >> 8), index = uint8_t(s.value);
      if (type == 1 && index == 0) reply = default_device_descriptor();
      else if (type == 2 && index == 0) reply = default_configuration_descriptor();
      else return false;  // no strings, no other descriptors
      return true;
    }
    case kGetConfiguration: reply = {state.configuration}; return true;
    case kSetConfiguration: state.configuration = uint8_t(s.value); return true;
    case kGetInterface: reply = {state.alt_setting}; return true;
    case kSetInterface: state.alt_setting = uint8_t(s.value); return true;
    default: return false;
  }
}

}  // namespace an21xx
