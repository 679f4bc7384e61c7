// A scripted USB bus with EZ-USB-like devices that records every operation
// the driver model issues, one line each:
//   "control 40 a0 7f92 0000 0001 01"   request type, request, value, index,
//                                       length, then the OUT data bytes (or
//                                       "<- n" for the bytes an IN returned)
//   "out 02 64", "in 81 64"             endpoint and bytes asked for
//   "wait 2000", "open 1", "close 1"
// A device answers its descriptors and strings from tables, stalls what it
// does not know, and can be made to refuse, time out, or re-enumerate (leave
// the bus when its CPU is started and come back as a new device after a
// number of waits).
#ifndef KODRIK_TESTS_FAKE_USB_BUS_H
#define KODRIK_TESTS_FAKE_USB_BUS_H

#include "platform/ezusb_ioctl.h"
#include "platform/usb_bus.h"
#include "protocol/board_usb.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

// Descriptor bytes of a string with the given text (one code unit per char).
inline std::vector<std::uint8_t> string_descriptor(const std::string& text) {
  std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * text.size()),
                              USB_DESCRIPTOR_STRING};
  for (char c : text) {
    d.push_back(static_cast<std::uint8_t>(c));
    d.push_back(0);
  }
  return d;
}

// The configuration set of the system's firmware: one interface with
// EP1-7 OUT bulk, EP1 IN interrupt, EP2-7 IN bulk, all 64-byte packets.
inline std::vector<std::uint8_t> firmware_configuration() {
  std::vector<std::uint8_t> d{9, 2, 116, 0, 1, 1, 0, 0xA0, 0xFA, 9, 4, 0, 0, 14, 0xFF, 0, 0, 0};
  for (int ep = 1; ep <= 7; ++ep)
    d.insert(d.end(), {7, 5, static_cast<std::uint8_t>(ep), 2, 64, 0, 0});
  d.insert(d.end(), {7, 5, 0x81, 3, 64, 0, 1});
  for (int ep = 2; ep <= 7; ++ep)
    d.insert(d.end(), {7, 5, static_cast<std::uint8_t>(0x80 | ep), 2, 64, 0, 0});
  return d;
}

struct fake_device {
  std::uint32_t id = 1;
  std::uint16_t vendor = BOARD_VENDOR_ID;
  std::uint16_t product = BOARD_FIRMWARE_PRODUCT_ID;
  std::vector<std::uint8_t> configuration = firmware_configuration();
  std::map<int, std::vector<std::uint8_t>> strings{{1, string_descriptor(board_manufacturer_text)},
                                                   {2, string_descriptor(board_product_text)}};
  // CPUCS values (RAM writes to CPUCS) that the device stalls.
  std::vector<int> refused_cpucs;
  bool refuse_download = false;
  // On a CPUCS write of 0 the device leaves the bus; after this many waits it
  // comes back as a new device (a fresh id) with these strings. 0: it stays on
  // the bus; -1: it never comes back.
  int waits_until_back = 1;
  std::map<int, std::vector<std::uint8_t>> strings_after_load{
      {1, string_descriptor(board_manufacturer_text)}, {2, string_descriptor(board_product_text)}};
  // Bytes returned on each IN transfer; an empty queue times out.
  std::deque<std::vector<std::uint8_t>> in_packets;
  // OUT transfers after which the device stops taking data (times out). -1: never.
  int outs_accepted = -1;
};

class fake_usb_bus : public kodrik::usb_bus {
 public:
  std::vector<std::string> records;
  std::vector<fake_device> devices;
  std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x20000, 0);
  std::vector<std::uint8_t> bulk_out_bytes;
  std::uint32_t last_data_timeout_ms = 0;

  explicit fake_usb_bus(fake_device device = fake_device{}) { devices.push_back(device); }

  int list_devices(kodrik::usb_device_info* out, int capacity) override {
    int n = 0;
    for (const auto& d : devices) {
      if (d.id == 0) continue;
      if (n < capacity) out[n] = kodrik::usb_device_info{d.id, d.vendor, d.product};
      ++n;
    }
    return n;
  }

  bool next_event(kodrik::usb_event& event) override {
    if (events_.empty()) return false;
    event = events_.front();
    events_.pop_front();
    return true;
  }

  kodrik::usb_status open_device(std::uint32_t id) override {
    records.push_back("open " + std::to_string(id));
    return find(id) ? kodrik::usb_status::ok : kodrik::usb_status::no_device;
  }

  void close_device(std::uint32_t id) override { records.push_back("close " + std::to_string(id)); }

  kodrik::usb_status control_transfer(std::uint32_t id, const usb_setup_packet& s,
                                      std::uint8_t* data, std::uint32_t* actual,
                                      std::uint32_t) override {
    char head[64];
    std::snprintf(head, sizeof head, "control %02x %02x %04x %04x %04x", s.request_type, s.request,
                  usb_setup_value(s), usb_setup_index(s), usb_setup_length(s));
    std::string line = head;
    const bool in = usb_setup_is_in(s);
    if (!in) line += hex(data, usb_setup_length(s));
    *actual = 0;
    fake_device* d = find(id);
    kodrik::usb_status status = d ? answer(*d, s, data, actual) : kodrik::usb_status::no_device;
    if (in && status == kodrik::usb_status::ok) line += " <- " + std::to_string(*actual);
    if (status == kodrik::usb_status::stall) line += " stall";
    records.push_back(line);
    return status;
  }

  kodrik::usb_status data_transfer(std::uint32_t id, std::uint8_t endpoint, std::uint8_t* data,
                                   std::uint32_t length, std::uint16_t, std::uint32_t* actual,
                                   std::uint32_t timeout_ms) override {
    last_data_timeout_ms = timeout_ms;
    char line[48];
    std::snprintf(line, sizeof line, "%s %02x %u", endpoint & 0x80 ? "in" : "out", endpoint,
                  length);
    records.push_back(line);
    *actual = 0;
    fake_device* d = find(id);
    if (d == nullptr) return kodrik::usb_status::no_device;
    if ((endpoint & 0x80) == 0) {
      if (d->outs_accepted == 0) return kodrik::usb_status::timeout;
      if (d->outs_accepted > 0) --d->outs_accepted;
      bulk_out_bytes.insert(bulk_out_bytes.end(), data, data + length);
      *actual = length;
      return kodrik::usb_status::ok;
    }
    if (d->in_packets.empty()) return kodrik::usb_status::timeout;
    const auto packet = d->in_packets.front();
    d->in_packets.pop_front();
    *actual = std::min<std::uint32_t>(length, packet.size());
    std::copy(packet.begin(), packet.begin() + *actual, data);
    return kodrik::usb_status::ok;
  }

  void wait_ms(std::uint32_t ms) override {
    records.push_back("wait " + std::to_string(ms));
    for (auto& d : devices) {
      if (d.id != 0 || d.waits_until_back < 0) continue;
      if (d.waits_until_back > 1) {
        --d.waits_until_back;
        continue;
      }
      d.id = ++last_id_;
      d.product = BOARD_FIRMWARE_PRODUCT_ID;
      d.strings = d.strings_after_load;
      d.waits_until_back = -1;
      events_.push_back(kodrik::usb_event{kodrik::usb_event_kind::attached, d.id});
    }
  }

  // Records that start with the given text.
  std::vector<std::string> records_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& r : records)
      if (r.compare(0, prefix.size(), prefix) == 0) out.push_back(r);
    return out;
  }

 private:
  static std::string hex(const std::uint8_t* data, std::uint32_t length) {
    std::string s;
    char byte[4];
    for (std::uint32_t i = 0; i < length && data != nullptr; ++i) {
      std::snprintf(byte, sizeof byte, " %02x", data[i]);
      s += byte;
    }
    return s;
  }

  fake_device* find(std::uint32_t id) {
    for (auto& d : devices)
      if (d.id != 0 && d.id == id) return &d;
    return nullptr;
  }

  kodrik::usb_status reply(const std::vector<std::uint8_t>& bytes, const usb_setup_packet& s,
                           std::uint8_t* data, std::uint32_t* actual) {
    *actual = std::min<std::uint32_t>(usb_setup_length(s), bytes.size());
    std::copy(bytes.begin(), bytes.begin() + *actual, data);
    return kodrik::usb_status::ok;
  }

  kodrik::usb_status answer(fake_device& d, const usb_setup_packet& s, std::uint8_t* data,
                            std::uint32_t* actual) {
    if (s.request_type == (USB_DIR_IN | USB_TYPE_STANDARD) &&
        s.request == USB_REQUEST_GET_DESCRIPTOR) {
      const int type = s.value_high;
      const int index = s.value_low;
      if (type == USB_DESCRIPTOR_CONFIGURATION && index == 0)
        return reply(d.configuration, s, data, actual);
      if (type == USB_DESCRIPTOR_STRING && d.strings.count(index))
        return reply(d.strings[index], s, data, actual);
      return kodrik::usb_status::stall;
    }
    if (s.request_type == USB_TYPE_STANDARD && s.request == USB_REQUEST_SET_CONFIGURATION)
      return kodrik::usb_status::ok;
    if (s.request_type == USB_TYPE_VENDOR && s.request == BOARD_REQUEST_RAM_WRITE)
      return ram_write(d, s, data);
    return kodrik::usb_status::stall;
  }

  kodrik::usb_status ram_write(fake_device& d, const usb_setup_packet& s,
                               const std::uint8_t* data) {
    if (usb_setup_value(s) == kodrik::an21xx_cpucs_address && usb_setup_length(s) == 1) {
      if (std::count(d.refused_cpucs.begin(), d.refused_cpucs.end(), data[0]))
        return kodrik::usb_status::stall;
      if (data[0] == 0 && d.waits_until_back != 0) {
        events_.push_back(kodrik::usb_event{kodrik::usb_event_kind::detached, d.id});
        last_id_ = std::max(last_id_, d.id);
        d.id = 0;
      }
      return kodrik::usb_status::ok;
    }
    if (d.refuse_download) return kodrik::usb_status::stall;
    std::copy(data, data + usb_setup_length(s), ram.begin() + usb_setup_value(s));
    return kodrik::usb_status::ok;
  }

  std::deque<kodrik::usb_event> events_;
  std::uint32_t last_id_ = 0;
};

#endif
