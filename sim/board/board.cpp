/*
 * Joins the controller's port C to the chip's JTAG pins and keeps the run's figures. Each port C
 * write by the firmware arrives in port_c_changed, which brings the chip up to that cycle and
 * hands it the new TCK, TMS and TDI levels. On a rising TCK it also steps a local copy of the TAP
 * in rising_edge to count scans, retries, shift timing and idle time. port_c_inputs answers reads
 * with TDO as it stands at the read's cycle. pull_the_plug detaches and halts the board, after
 * which pin changes are ignored.
 */
#include "board.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "firmware_image.h"
#include "protocol/usb_ch9.h"
#include "regmap.h"

namespace vboard {

namespace {

constexpr uint8_t kJtagOutputs = kPinTdi | kPinTck | kPinTms;

// Pins the firmware does not drive float: TCK low, TDI and TMS pulled up.
uint8_t driven_levels(uint8_t outc, uint8_t oec) {
  constexpr uint8_t floating = kPinTdi | kPinTms;
  // With oec 0 this gives TDI and TMS high and TCK low; bits other than the three JTAG outputs are
  // masked off, so TDO never appears here.
  return static_cast<uint8_t>(((outc & oec) | (floating & ~oec)) & kJtagOutputs);
}

}  // namespace

// The destructor hands the controller nullptr, so it stops calling into a board that no longer
// exists.
Board::Board() { controller_.connect_port_c(this); }

Board::~Board() { controller_.connect_port_c(nullptr); }

void Board::boot(const uint8_t* image, size_t size) { controller_.boot(image, size); }

void Board::boot_firmware() { boot(firmware_image, firmware_image_size); }

void Board::boot_answering_firmware() { boot(answering_firmware_image()); }

// The target is absolute: pulses are counted from those already seen, and a target of 0 means
// never.
void Board::unplug_after_tck_pulses(uint64_t pulses) { unplug_at_pulse_ = tck_pulses_ + pulses; }

int Board::load_chip(const char* path) { return chip_.load_jedec(path); }

int Board::save_chip(const char* path) {
  // Brings the chip to the present cycle first so that an erase or row still timing is settled in
  // the saved file.
  fuses_now();
  return chip_.save_jedec(path);
}

const xc9572xl::FuseArray& Board::fuses_now() {
  chip_.advance_to(ns_of_cycles(controller_.now()));
  return chip_.fuses();
}

// A detached, stopped board: the host's transfers get no answer from now on.
void Board::pull_the_plug() {
  dead_ = true;
  // Writing DISCON and RENUM through the register path detaches the device; hold_cpu then stops
  // the firmware from running again.
  controller_.xdata_write(an21xx::reg::USBCS,
                          an21xx::bits::USBCS_DISCON | an21xx::bits::USBCS_RENUM);
  controller_.hold_cpu(true);
}

void Board::port_c_changed(uint8_t outc, uint8_t oec, uint64_t cycle) {
  if (dead_) return;
  const uint64_t cpu_cycles = controller_.cpu().cycles();
  // A CPU cycle count lower than at the last pin change means the CPU was restarted, which is how
  // a host-started download is noticed.
  const bool restarted = cpu_cycles < last_cpu_cycles_;
  last_cpu_cycles_ = cpu_cycles;
  if (restarted && fail_after_load_) {
    pull_the_plug();
    return;
  }

  const uint8_t before = pins_;
  pins_ = driven_levels(outc, oec);
  // The chip is advanced before the pins change, so everything it timed up to this cycle ran on
  // the old levels.
  chip_.advance_to(ns_of_cycles(cycle));
  const bool rising = !(before & kPinTck) && (pins_ & kPinTck);
  // Recorded before set_pins, so the edge keeps the TAP state it leaves and TDO as it stood before
  // the edge.
  if (rising && recording_)
    edges_.push_back(
        Edge{cycle, tap_, (pins_ & kPinTms) != 0, (pins_ & kPinTdi) != 0, chip_.tdo()});
  chip_.set_pins(pins_ & kPinTck, pins_ & kPinTms, pins_ & kPinTdi);
  if (rising) rising_edge(pins_ & kPinTms, cycle);
}

uint8_t Board::port_c_inputs(uint64_t cycle) {
  chip_.advance_to(ns_of_cycles(cycle));
  return chip_.tdo() ? kPinTdo : 0;
}

// Follows the TAP as the chip sees it, for the figures.
void Board::rising_edge(bool tms, uint64_t cycle) {
  using xc9572xl::TapState;
  ++tck_pulses_;
  if (idle_after_update_) {
    last_idle_after_update_ = cycle - idle_since_;
    longest_idle_after_update_ = std::max(longest_idle_after_update_, last_idle_after_update_);
    idle_after_update_ = false;
  }
  if (tap_ == TapState::shift_dr) {
    if (shift_bits_ == 0) shift_first_ = cycle;
    shift_last_ = cycle;
    ++shift_bits_;
  }
  const TapState next = xc9572xl::tap_next(tap_, tms);
  // A data shift ends on the edge that takes the TAP out of Shift-DR; that edge was already
  // counted as a shifted bit above.
  if (tap_ == TapState::shift_dr && next != TapState::shift_dr) end_data_shift();
  if (tap_ == TapState::capture_dr && next == TapState::shift_dr) ++data_scans_;
  if (tap_ == TapState::exit2_dr && next == TapState::shift_dr) ++retries_;
  if (tap_ == TapState::capture_ir && next == TapState::shift_ir) ++instruction_scans_;
  if (tap_ == TapState::update_dr && next == TapState::run_test_idle) {
    idle_since_ = cycle;
    idle_after_update_ = true;
  }
  tap_ = next;
  // Checked after the state update, so the edge that reaches the target is fully counted before
  // the board goes dead.
  if (unplug_at_pulse_ != 0 && tck_pulses_ >= unplug_at_pulse_) pull_the_plug();
}

void Board::end_data_shift() {
  // A one-bit shift has no interval between edges, so it adds nothing; e.g. 8 bits with edges from
  // cycle 100 to 170 add 70 cycles over 7 intervals.
  if (shift_bits_ >= 2) {
    data_bit_cycles_ += shift_last_ - shift_first_;
    data_bit_intervals_ += shift_bits_ - 1;
    data_bits_ += shift_bits_;
  }
  shift_bits_ = 0;
}

std::vector<Edge> Board::take_edges() {
  std::vector<Edge> taken;
  taken.swap(edges_);
  return taken;
}

Figures Board::figures() const {
  Figures f;
  f.cycles = controller_.now();
  f.device_seconds = static_cast<double>(f.cycles) / an21xx::kCyclesPerSecond;
  f.out_packets = controller_.counters().out_packets;
  f.in_packets = controller_.counters().in_packets;
  f.tck_pulses = tck_pulses_;
  f.instruction_scans = instruction_scans_;
  f.data_scans = data_scans_;
  f.retries = retries_;
  f.data_bits = data_bits_;
  // Left at 0 when no shift of two or more bits has happened, which avoids dividing by zero.
  if (data_bit_intervals_ != 0)
    f.cycles_per_data_bit = static_cast<double>(data_bit_cycles_) / data_bit_intervals_;
  return f;
}

Image answering_firmware_image() {
  Image image;
  std::memcpy(image.data(), firmware_image, image.size());
  // String descriptor 2: bLength, type, then the text in UTF-16LE.
  std::array<uint8_t, 2 + 2 * BOARD_TEXT_CHARS> product{2 + 2 * BOARD_TEXT_CHARS,
                                                        USB_DESCRIPTOR_STRING};
  // Only the low byte of each UTF-16 unit is filled; the high bytes stay 0 from the array's
  // value-initialisation.
  for (int i = 0; i < BOARD_TEXT_CHARS; ++i)
    product[2 + 2 * i] = static_cast<uint8_t>(board_product_text[i]);
  // If the text is not in the image, the image is returned unchanged.
  auto at = std::search(image.begin(), image.end(), product.begin(), product.end());
  if (at != image.end()) {
    for (int i = 0; i < BOARD_TEXT_CHARS; ++i)
      at[2 + 2 * i] = static_cast<uint8_t>(board_kept_product_text[i]);
  }
  return image;
}

}  // namespace vboard
