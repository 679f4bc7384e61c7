// The USB bus of the virtual board, as a host controller with one root port
// sees it. The AN21xx model's host side answers in USB terms; this adds what
// the operating system's hub driver does: it watches the port for attach and
// detach, and when a device appears it resets the port, reads the device
// descriptor, gives the device an address and lists it under a fresh id.
// Time on this bus is board time: every call runs the board, and wait_ms runs
// it for that long while still watching the port.
#ifndef KODRIK_SIM_HOST_VIRTUAL_BOARD_BUS_H
#define KODRIK_SIM_HOST_VIRTUAL_BOARD_BUS_H

#include "an21xx.h"
#include "platform/usb_bus.h"

#include <cstdint>
#include <deque>
#include <vector>

// How long the port watches a new attach settle before resetting it, as hubs do.
constexpr std::uint32_t virtual_attach_debounce_ms = 100;
// The board runs in slices of this length while the bus waits, so that an
// attach is seen within a slice.
constexpr std::uint32_t virtual_wait_slice_ms = 1;

class virtual_board_bus : public kodrik::usb_bus {
 public:
  explicit virtual_board_bus(an21xx::Controller& controller) : controller_(controller) {}

  int list_devices(kodrik::usb_device_info* devices, int capacity) override;
  bool next_event(kodrik::usb_event& event) override;
  kodrik::usb_status open_device(std::uint32_t id) override;
  void close_device(std::uint32_t id) override;
  kodrik::usb_status control_transfer(std::uint32_t id, const usb_setup_packet& setup,
                                      std::uint8_t* data, std::uint32_t* actual,
                                      std::uint32_t timeout_ms) override;
  kodrik::usb_status data_transfer(std::uint32_t id, std::uint8_t endpoint, std::uint8_t* data,
                                   std::uint32_t length, std::uint16_t max_packet,
                                   std::uint32_t* actual, std::uint32_t timeout_ms) override;
  void wait_ms(std::uint32_t ms) override;

  // Lets the board run until a device is listed or max_ms have passed, as for
  // a board that was plugged in a while before the program starts; returns
  // whether a device is listed.
  bool settle(std::uint32_t max_ms);

  // Fault for tests: the controller refuses the host's request to hold its
  // 8051 in reset (CPUCS bit 0 set through 0xA0) with a stall.
  void refuse_cpu_halt() { refuse_cpu_halt_ = true; }

  // The traffic so far, for the run's report: the first byte of the last IN
  // transfer on endpoint 1 (the status packet), and the bytes sent on EP2 OUT.
  int status_byte() const { return status_byte_; }
  // Board time from the start of the first transfer on EP2 OUT to the end of
  // the last status packet, in cycles; 0 before both.
  std::uint64_t stream_cycles() const {
    return status_end_cycle_ > stream_start_cycle_ && stream_started_
               ? status_end_cycle_ - stream_start_cycle_
               : 0;
  }
  const std::vector<std::uint8_t>& stream_bytes() const { return stream_; }

 private:
  void board_time_passed();
  void watch_port();
  bool enumerate();
  kodrik::usb_status result_of(const an21xx::TransferResult& result) const;
  bool is_current(std::uint32_t id) const { return id != 0 && id == device_id_; }

  an21xx::Controller& controller_;
  std::deque<kodrik::usb_event> events_;
  bool port_seen_attached_ = false;
  std::uint32_t connections_seen_ = 0;
  std::uint32_t device_id_ = 0;  // 0: no device listed
  std::uint32_t last_id_ = 0;
  std::uint8_t address_ = 0;
  std::uint8_t last_address_ = 0;
  std::uint16_t vendor_ = 0;
  std::uint16_t product_ = 0;
  bool in_port_watch_ = false;
  bool refuse_cpu_halt_ = false;
  int status_byte_ = -1;
  bool stream_started_ = false;
  std::uint64_t stream_start_cycle_ = 0;
  std::uint64_t status_end_cycle_ = 0;
  std::vector<std::uint8_t> stream_;
};

#endif
