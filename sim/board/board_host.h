// A minimal USB host for tests and timing programs: enumerates a board after
// its firmware starts, and moves control, stream, status and capture transfers through
// the controller's host-side API. (The program's own driver model lives in
// the platform layer; this is only what tests of the board need.)
#ifndef KODRIK_SIM_BOARD_BOARD_HOST_H
#define KODRIK_SIM_BOARD_BOARD_HOST_H

#include <cstdint>
#include <vector>

#include "board.h"

namespace vboard {

class Host {
 public:
  explicit Host(Board& board);

  // Waits up to `max_ms` of board time for the board to come onto the bus
  // under its firmware (a connection newer than the last one seen), then
  // resets the bus, gives the device address 1 and selects configuration 1.
  bool enumerate(uint32_t max_ms = 10000);

  // A control transfer to the enumerated device.
  an21xx::TransferResult control(const usb_setup_packet& setup, uint8_t* data,
                                 uint32_t max_ms = 1000);
  // GET_DESCRIPTOR(type, index) with wLength `length`; the answer in `out`.
  an21xx::Handshake get_descriptor(uint8_t type, uint8_t index, uint16_t length,
                                   std::vector<uint8_t>& out);

  // One packet to an OUT endpoint (1-7).
  an21xx::Handshake send_packet(int ep, const uint8_t* data, size_t length, uint32_t max_ms = 1000);
  // A stream on EP2 OUT as the host program sends it: 64-byte packets (the
  // last one padded with zeros), then `extra_packets` packets of zeros.
  bool send_stream(const std::vector<uint8_t>& stream, int extra_packets = 1,
                   uint32_t max_ms_per_packet = 5000);
  // The first byte of the status packet on EP1 IN; -1 if none comes in time.
  int read_status(uint32_t max_ms = 1000);
  // One packet of captured bytes from EP2 IN (it may be empty) into `out`;
  // `out` is empty unless the packet came.
  an21xx::Handshake read_capture(std::vector<uint8_t>& out, uint32_t max_ms = 1000);

  uint8_t address() const { return address_; }

 private:
  an21xx::Controller& controller_;
  uint32_t seen_connections_;
  uint8_t address_ = 0;
};

// Walks `max_ms` of board time.
void run_ms(Board& board, uint32_t ms);

}  // namespace vboard

#endif
