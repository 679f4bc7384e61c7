// A scripted libusb behind the bus's call table: devices on numbered buses
// and hub ports, and a record of every call that reaches a device, one line
// each:
//   "open 1-2.3", "close 1-2.3"           bus-ports of the device
//   "detach 0", "attach 0", "claim 0", "release 0", "set_configuration 1"
//   "control 40 a0 7f92 0000 1 t5000"     type, request, value, index,
//                                         length, time-out
//   "bulk 02 64 t60000", "sleep 2000"
// Each attach of a device is one libusb device object with a reference
// count, as in libusb: a device taken off the bus and put back (replug) is a
// new object. A call on an object nobody holds a reference to, or a
// reference still held when the fake ends, fails the test; lists and
// handles are allocated here and freed by the matching libusb call, so one
// the bus forgets shows up as a leak under AddressSanitizer.
#ifndef KODRIK_TESTS_LIBUSB_FAKE_LIBUSB_H
#define KODRIK_TESTS_LIBUSB_FAKE_LIBUSB_H

#include "platform/libusb_bus.h"

#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <string>
#include <vector>

struct fake_libusb_device {
  int attach = 0;  // which attach this is; 0 until libusb first sees it
  std::uint8_t bus = 1;
  std::vector<std::uint8_t> ports{1};
  std::uint8_t address = 2;
  std::uint16_t vendor = BOARD_VENDOR_ID;
  std::uint16_t product = BOARD_FIRMWARE_PRODUCT_ID;
  bool kernel_driver = false;
  std::vector<std::uint8_t> configuration;
  std::map<int, std::vector<std::uint8_t>> strings;
  // A CPUCS write of 0 (the 8051 started) takes the device off the bus; after
  // this many sleeps it comes back at the same place under the next address
  // as BOARD_FIRMWARE_PRODUCT_ID with these strings. 0: it stays as it is.
  int sleeps_until_back = 0;
  std::map<int, std::vector<std::uint8_t>> strings_after_load;
};

struct fake_libusb {
  std::vector<fake_libusb_device> devices;  // in the order libusb lists them
  std::vector<std::string> log;
  int init_result = LIBUSB_SUCCESS;
  int open_result = LIBUSB_SUCCESS;
  int claim_result = LIBUSB_SUCCESS;
  int set_configuration_result = LIBUSB_SUCCESS;
  int control_result = LIBUSB_SUCCESS;            // a negative value fails every control transfer
  int bulk_result = LIBUSB_SUCCESS;               // a negative value fails every bulk transfer
  int bulk_short_by = 0;                          // bytes a bulk transfer falls short by
  std::vector<std::uint8_t> ram;                  // what 0xA0 writes stored, by address
  std::vector<std::uint8_t> bulk_out;             // every byte sent on an OUT endpoint
  std::deque<std::vector<std::uint8_t>> bulk_in;  // answers to IN transfers
  int lists_taken = 0;
  int lists_freed = 0;
  int open_handles = 0;
  int next_attach = 0;

  // Where the bus's calls go while this fake is alive (one at a time).
  fake_libusb();
  ~fake_libusb();
  fake_libusb(const fake_libusb&) = delete;
  fake_libusb& operator=(const fake_libusb&) = delete;

  const kodrik::libusb_calls& calls() const;
  // The log lines that begin with the given word.
  std::vector<std::string> lines_of(const std::string& word) const;
  // Takes device i off the bus and puts it back: a new attach.
  void replug(std::size_t i) { devices[i].attach = 0; }
  // References held on each attach's device object.
  std::map<int, int> references;

  // Device waiting to come back, and the sleeps until it does.
  std::vector<std::pair<fake_libusb_device, int>> returning;
};

// "1-2.3" for bus 1, ports 2 then 3.
std::string fake_place(const fake_libusb_device& device);

#endif
