/*
 * Builds the board backend for a simulated board: a vboard::Board whose controller reaches the
 * driver model through a virtual_board_bus. make_virtual_board_backend checks the chip setting,
 * loads fuses from a JEDEC file if there is one, applies the comma-separated setup items, and only
 * then powers the board up, so every item acts before firmware boots and the bus settles. While
 * running, a bus hook keeps the longest idle span after an update. When the backend is destroyed
 * it writes the fuses back to the chip file and a one-line JSON report of counts since power-up.
 */
#include "platform/virtual_board_backend.h"

#include "board.h"
#include "jedec_file.h"
#include "platform/virtual_board_bus.h"
#include "protocol/bytecode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using wall_clock = std::chrono::steady_clock;

class virtual_board_backend : public board_backend {
 public:
  // bus_ is built from board_'s controller, which works because board_ is declared, and so
  // constructed, before bus_. The hook runs after each stretch of board time and keeps the largest
  // last_idle_after_update seen.
  virtual_board_backend(std::string chip_path, std::string report_path)
      : chip_path_(std::move(chip_path)), report_path_(std::move(report_path)), bus_(board_.controller()) {
    bus_.after_board_time([this] {
      longest_idle_cycles_ = std::max(longest_idle_cycles_, board_.last_idle_after_update());
    });
  }
  // Saving and reporting at destruction mean both reflect the whole run; an empty path skips
  // either one.
  ~virtual_board_backend() override {
    if (!chip_path_.empty()) save_chip();
    if (!report_path_.empty()) write_report();
  }

  usb_bus& bus() override { return bus_; }
  vboard::Board& board() { return board_; }
  virtual_board_bus& virtual_bus() { return bus_; }

  bool load_chip();
  // Powers the board up and lets it come onto the bus; the run's figures
  // count from here.
  void power_up(bool boot_firmware);

 private:
  void save_chip();
  vboard::Figures figures_since_power_up() const;
  double measured_wait_unit_us() const;
  void write_report();

  // Set when the backend is built, so the report's wall time also covers chip loading and power-up
  // settling.
  const wall_clock::time_point started_ = wall_clock::now();
  std::string chip_path_;
  std::string report_path_;
  vboard::Board board_;
  virtual_board_bus bus_;
  std::uint64_t longest_idle_cycles_ = 0;
  // The snapshot taken at the end of power_up; figures_since_power_up subtracts it.
  vboard::Figures at_start_{};
};

// A board plugged in before the run: the firmware has come back onto the
// bus from its start-up re-enumeration before the program looks.
constexpr std::uint32_t power_up_settle_ms = 10000;

void virtual_board_backend::power_up(bool boot_firmware) {
  // When a setup item has already set what runs (bare or answering), boot_firmware is skipped.
  if (boot_firmware) board_.boot_firmware();
  // Settling runs the board long enough to be enumerated before the program lists devices, and the
  // snapshot taken after it keeps this time out of the report.
  bus_.settle(power_up_settle_ms);
  at_start_ = board_.figures();
}

// False only when the file cannot be opened.
bool read_whole_file(const std::string& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream contents;
  contents << file.rdbuf();
  text = contents.str();
  return true;
}

// A missing chip file means an erased chip; a file that is there must read.
bool virtual_board_backend::load_chip() {
  std::string text;
  // An unopenable file is treated like a missing one and leaves the fuses erased.
  if (!read_whole_file(chip_path_, text)) return true;
  xc9572xl::FuseArray loaded;
  std::string error;
  // Parsing into a separate array leaves the board's fuses untouched when the file is bad.
  if (xc9572xl::parse_jedec_text(text, &loaded, &error) != 0) {
    std::fprintf(stderr, "kodrik: chip file %s: %s\n", chip_path_.c_str(), error.c_str());
    return false;
  }
  xc9572xl::FuseArray& fuses = board_.chip().fuses();
  for (int row = 0; row < xc9572xl::fuse_rows; ++row)
    for (int col = 0; col < xc9572xl::fuse_columns; ++col)
      fuses.set_word(row, col, loaded.word(row, col));
  // The power cycle makes the chip run from the newly copied fuses.
  board_.chip().power_cycle();
  return true;
}

void virtual_board_backend::save_chip() {
  std::ofstream file(chip_path_, std::ios::binary | std::ios::trunc);
  file << xc9572xl::format_jedec_text(board_.chip().fuses());
  // The stream state is checked after the write, so a failed open and a failed write give the same
  // message; neither stops destruction.
  if (!file) std::fprintf(stderr, "kodrik: cannot write chip file %s\n", chip_path_.c_str());
}

// The board's counts since power_up, with the device time they took.
vboard::Figures virtual_board_backend::figures_since_power_up() const {
  vboard::Figures figures = board_.figures();
  // Cycles are made relative to power_up before device_seconds is derived, so twice
  // kCyclesPerSecond cycles since then give 2.0 seconds.
  figures.cycles -= at_start_.cycles;
  figures.device_seconds = static_cast<double>(figures.cycles) /
                           static_cast<double>(an21xx::kCyclesPerSecond);
  figures.out_packets -= at_start_.out_packets;
  figures.in_packets -= at_start_.in_packets;
  figures.tck_pulses -= at_start_.tck_pulses;
  figures.data_scans -= at_start_.data_scans;
  figures.retries -= at_start_.retries;
  return figures;
}

// The time of one run-test unit as the board spent it: the longest idle
// after an update over the largest wait the stream asked for (0 without one).
double virtual_board_backend::measured_wait_unit_us() const {
  const auto& stream = bus_.stream_bytes();
  // For example, a largest wait of 100 units with a longest idle worth 5 ms of cycles gives 50 µs
  // per unit.
  const unsigned units = stream_scan_waits(stream.data(), stream.size()).largest;
  if (units == 0) return 0.0;
  return static_cast<double>(longest_idle_cycles_) * 1e6 /
         static_cast<double>(an21xx::kCyclesPerSecond) / units;
}

void virtual_board_backend::write_report() {
  const vboard::Figures figures = figures_since_power_up();
  const double wall =
      std::chrono::duration<double>(wall_clock::now() - started_).count();
  const double wait_unit_us = measured_wait_unit_us();
  // cycles_per_data_bit is reported as the board holds it, not relative to power_up.
  std::FILE* file = std::fopen(report_path_.c_str(), "w");
  if (file == nullptr) {
    std::fprintf(stderr, "kodrik: cannot write report %s\n", report_path_.c_str());
    return;
  }
  std::fprintf(file,
               "{\"device_time_s\": %.6f, \"wall_time_s\": %.6f, \"cycles\": %llu, "
               "\"usb_out_packets\": %llu, \"usb_in_packets\": %llu, \"tck_pulses\": %llu, "
               "\"data_scans\": %llu, \"retries\": %llu, \"status\": %d, "
               "\"cycles_per_data_bit\": %.3f, \"wait_unit_us\": %.3f}\n",
               figures.device_seconds, wall, static_cast<unsigned long long>(figures.cycles),
               static_cast<unsigned long long>(figures.out_packets),
               static_cast<unsigned long long>(figures.in_packets),
               static_cast<unsigned long long>(figures.tck_pulses),
               static_cast<unsigned long long>(figures.data_scans),
               static_cast<unsigned long long>(figures.retries), bus_.status_byte(),
               figures.cycles_per_data_bit, wait_unit_us);
  std::fclose(file);
}

// Follows one setup item; false for an item it does not know.
bool apply_setup_item(virtual_board_backend& backend, const std::string& item, bool& booted) {
  vboard::Board& board = backend.board();
  unsigned long a = 0;
  unsigned long b = 0;
  // bare only marks the board as booted, so power_up leaves the core's default device in place.
  if (item == "bare") {
    booted = true;  // nothing booted: the core's default device
  } else if (item == "answering") {
    board.boot_answering_firmware();
    booted = true;
  } else if (item == "refuse-halt") {
    backend.virtual_bus().refuse_cpu_halt();
  } else if (item == "never-back") {
    board.fail_after_next_load();
  } else if (std::sscanf(item.c_str(), "stuck-fuse=%lu:%lu", &a, &b) == 2 &&
             a < static_cast<unsigned long>(xc9572xl::fuse_count) && b <= 1) {
    board.chip().fuses().set_stuck_fuse(static_cast<int>(a), b == 1);
  } else if (std::sscanf(item.c_str(), "unplug-after=%lu", &a) == 1) {
    board.unplug_after_tck_pulses(a);
  } else {
    return false;
  }
  return true;
}

}  // namespace

scan_waits stream_scan_waits(const unsigned char* stream, std::size_t length) {
  // Walks the bytecode records by opcode, skipping each record's operands, and credits the latest
  // XRUNTEST wait to each XSDR or XSDRTDO that follows. The vector size from XSDRSIZE sets the
  // operand length of data records: XTDOMASK and XSDR carry one vector, XSDRTDO two.
  scan_waits waits;
  unsigned wait = 0;
  std::size_t vector_bytes = 0;
  for (std::size_t at = 0; at < length;) {
    const unsigned char op = stream[at++];
    std::size_t operands = 0;
    switch (op) {
      case XTDOMASK:
        operands = vector_bytes;
        break;
      case XSIR:
        // The first operand is a bit count, followed by those bits rounded up to bytes: 12 bits
        // take 1 + 2 operand bytes.
        operands = at < length ? 1 + (stream[at] + 7u) / 8 : 1;
        break;
      case XSDR:
      case XSDRTDO:
        operands = op == XSDR ? vector_bytes : 2 * vector_bytes;
        // The wait is not reset after a scan, so one XRUNTEST counts for every later scan until
        // the next XRUNTEST.
        waits.largest = std::max(waits.largest, wait);
        waits.total += wait;
        break;
      case XRUNTEST:
        // The wait is a big-endian 16-bit count; a record cut short keeps the old wait, and
        // skipping its two bytes ends the loop.
        if (at + 2 <= length) wait = static_cast<unsigned>(stream[at] << 8 | stream[at + 1]);
        operands = 2;
        break;
      case XREPEAT:
        operands = 1;
        break;
      case XSDRSIZE:
        // Only the low 16 bits of the 32-bit bit count are used, rounded up to bytes: 20 bits give
        // 3 bytes.
        if (at + 4 <= length) vector_bytes = ((stream[at + 2] << 8 | stream[at + 3]) + 7u) / 8;
        operands = 4;
        break;
      default:  // XCOMPLETE, or a byte that is no record: the stream ends
        return waits;
    }
    at += operands;
  }
  return waits;
}

std::unique_ptr<board_backend> make_virtual_board_backend(const char* chip_setting,
                                                          const char* setup,
                                                          const char* report_path) {
  std::string chip_path;
  // A null or empty setting means no chip file; otherwise it must be ':' followed by a non-empty
  // path.
  if (chip_setting != nullptr && *chip_setting != '\0') {
    if (*chip_setting != ':' || chip_setting[1] == '\0') {
      std::fprintf(stderr, "kodrik: KODRIK_BOARD must be virtual or virtual:chip.jed\n");
      return nullptr;
    }
    chip_path = chip_setting + 1;
  }
  auto backend = std::make_unique<virtual_board_backend>(chip_path, report_path ? report_path : "");
  // A chip file that is there but does not parse stops the backend; its message has already been
  // printed.
  if (!chip_path.empty() && !backend->load_chip()) return nullptr;
  bool booted = false;
  std::stringstream items(setup ? setup : "");
  for (std::string item; std::getline(items, item, ',');) {
    // Empty items, as from doubled or trailing commas, are skipped.
    if (item.empty()) continue;
    if (!apply_setup_item(*backend, item, booted)) {
      std::fprintf(stderr, "kodrik: KODRIK_VBOARD_SETUP item %s is not known\n", item.c_str());
      return nullptr;
    }
  }
  // Power-up comes last, so items such as stuck fuses and refused halts are in place before the
  // board first runs.
  backend->power_up(!booted);
  return backend;
}
