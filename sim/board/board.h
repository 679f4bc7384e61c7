// The virtual board: an AN21xx controller (with its 8051 running the board's
// firmware) and an XC9572XL joined through port C, on one clock.
//
// Wiring: port C to the chip's JTAG pins as protocol/board_wiring.h gives it
// (TDI, TCK, TMS outputs, TDO input). A pin the firmware does not drive
// floats: TCK reads low, TDI and TMS high (the chip's pull-ups). The other
// bits read 0.
//
// Time: the controller's machine cycles (6 MHz) are the board's clock; the
// chip is self-timed from it (one cycle = 1000/6 ns), whether TCK runs or not.
//
// The host's side of the USB bus is the controller's own API (controller()):
// transfers, bus reset, attach state. Nothing here runs on its own: board time
// passes only inside controller calls.
//
// Faults for tests: a board that leaves the bus for good once the host starts
// a freshly loaded firmware, and an unplug after a given number of TCK pulses
// (both detach the device and stop its 8051). Chip faults (stuck fuses, IDCODE)
// are set on chip().
#ifndef KODRIK_SIM_BOARD_BOARD_H
#define KODRIK_SIM_BOARD_BOARD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "an21xx.h"
#include "chip.h"
#include "protocol/board_usb.h"
#include "protocol/board_wiring.h"

namespace vboard {

constexpr uint8_t kPinTdi = BOARD_TDI;
constexpr uint8_t kPinTck = BOARD_TCK;
constexpr uint8_t kPinTdo = BOARD_TDO;
constexpr uint8_t kPinTms = BOARD_TMS;

constexpr size_t kImageSize = BOARD_IMAGE_BYTES;
using Image = std::array<uint8_t, kImageSize>;

// What a run shows, from power-up to now.
struct Figures {
  uint64_t cycles = 0;             // board time in 8051 machine cycles
  double device_seconds = 0;       // the same in seconds
  uint64_t out_packets = 0;        // data packets accepted on endpoints 1-7
  uint64_t in_packets = 0;         // data packets returned on endpoints 1-7
  uint64_t tck_pulses = 0;         // rising TCK edges
  uint64_t instruction_scans = 0;  // entries into Shift-IR
  uint64_t data_scans = 0;         // entries into Shift-DR from Capture-DR
  uint64_t retries = 0;            // data shifts repeated after a failed compare
                                   // (Exit2-DR back to Shift-DR)
  // Cycles from the first to the last rising TCK of each data shift of two or
  // more bits, per bit interval, over all such shifts.
  double cycles_per_data_bit = 0;
  uint64_t data_bits = 0;  // bits shifted in those data shifts
};

// One rising TCK edge as the chip saw it.
struct Edge {
  uint64_t cycle;
  xc9572xl::TapState state;  // the TAP state the edge leaves
  bool tms;
  bool tdi;
  bool tdo;  // TDO as it stood before the edge
};

class Board : private an21xx::PortCPins {
 public:
  // A bare controller (no firmware, 8051 held in reset, the core's default
  // device on the bus) and an erased chip.
  Board();
  ~Board() override;
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // ---- Power-up states (call once, right after construction)
  // The controller boots `image` as from an EEPROM: loaded at 0, 8051 running.
  void boot(const uint8_t* image, size_t size);
  void boot(const Image& image) { boot(image.data(), image.size()); }
  // The system's firmware (firmware_image).
  void boot_firmware();
  // The system's firmware changed to report string 2 as "XXXX", so that the
  // host takes it for a firmware it need not replace.
  void boot_answering_firmware();

  // ---- Faults
  // From the next start of the 8051 by the host (CPUCS released after a
  // download) the board leaves the bus and never comes back.
  void fail_after_next_load() { fail_after_load_ = true; }
  // After `pulses` more rising TCK edges the board is unplugged: detached for
  // good, 8051 stopped.
  void unplug_after_tck_pulses(uint64_t pulses);
  bool unplugged() const { return dead_; }

  // ---- Parts
  an21xx::Controller& controller() { return controller_; }
  const an21xx::Controller& controller() const { return controller_; }
  xc9572xl::Chip& chip() { return chip_; }
  const xc9572xl::Chip& chip() const { return chip_; }

  // The chip's fuse array from / to a JEDEC file; 0 or -1 (message printed).
  int load_chip(const char* path);
  int save_chip(const char* path);
  // The chip's fuses as they stand at the board's present time: an erase or
  // a row that was timing in Run-Test/Idle with no TCK since has completed
  // (or not) by now.
  const xc9572xl::FuseArray& fuses_now();

  // ---- Observation
  Figures figures() const;
  // Cycles the TAP last stayed in Run-Test/Idle after an Update-DR before the
  // next rising TCK edge (the run-test wait with its overhead); 0 if none yet.
  uint64_t last_idle_after_update() const { return last_idle_after_update_; }
  // The longest such stay since power-up.
  uint64_t longest_idle_after_update() const { return longest_idle_after_update_; }
  // Keeps every rising TCK edge from now on (off by default).
  void record_edges(bool on) { recording_ = on; }
  // The edges kept so far; the record starts afresh.
  std::vector<Edge> take_edges();
  // Levels last driven onto the JTAG pins (kPin* bits).
  uint8_t jtag_pins() const { return pins_; }

  // Board time as the chip counts it.
  static uint64_t ns_of_cycles(uint64_t cycles) { return cycles * 1000 / 6; }

 private:
  void port_c_changed(uint8_t outc, uint8_t oec, uint64_t cycle) override;
  uint8_t port_c_inputs(uint64_t cycle) override;
  void rising_edge(bool tms, uint64_t cycle);
  void end_data_shift();
  void pull_the_plug();

  an21xx::Controller controller_;
  xc9572xl::Chip chip_;

  uint8_t pins_ = kPinTdi | kPinTms;
  xc9572xl::TapState tap_ = xc9572xl::TapState::test_logic_reset;
  uint64_t last_cpu_cycles_ = 0;  // the 8051's cycle count at the last pin change
  bool fail_after_load_ = false;
  bool dead_ = false;
  uint64_t unplug_at_pulse_ = 0;  // 0: never

  bool recording_ = false;
  std::vector<Edge> edges_;

  uint64_t tck_pulses_ = 0;
  uint64_t instruction_scans_ = 0;
  uint64_t data_scans_ = 0;
  uint64_t retries_ = 0;
  uint64_t shift_bits_ = 0;       // bits of the data shift in progress
  uint64_t shift_first_ = 0;      // cycle of its first rising edge
  uint64_t shift_last_ = 0;       // cycle of its latest rising edge
  uint64_t data_bit_cycles_ = 0;  // summed first-to-last spans
  uint64_t data_bit_intervals_ = 0;
  uint64_t data_bits_ = 0;
  uint64_t idle_since_ = 0;  // rising edge that entered Run-Test/Idle from Update-DR
  bool idle_after_update_ = false;
  uint64_t last_idle_after_update_ = 0;
  uint64_t longest_idle_after_update_ = 0;
};

// The system's firmware image changed so that string descriptor 2 reads
// board_kept_product_text (found by its UTF-16 text board_product_text).
Image answering_firmware_image();

}  // namespace vboard

#endif
