#include "virtual_board_backend.h"

#include "board.h"
#include "jedec_file.h"
#include "virtual_board_bus.h"
#include "virtual_board_report.h"
#include "virtual_board_setup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using kodrik::board_backend;
using kodrik::usb_bus;

namespace {

using wall_clock = std::chrono::steady_clock;

class virtual_board_backend : public board_backend {
 public:
  virtual_board_backend(std::string chip_path, std::string report_path)
      : chip_path_(std::move(chip_path)),
        report_path_(std::move(report_path)),
        bus_(board_.controller()) {
    bus_.after_board_time([this] {
      longest_idle_cycles_ = std::max(longest_idle_cycles_, board_.last_idle_after_update());
    });
  }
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
  void write_report();

  const wall_clock::time_point started_ = wall_clock::now();
  std::string chip_path_;
  std::string report_path_;
  vboard::Board board_;
  virtual_board_bus bus_;
  std::uint64_t longest_idle_cycles_ = 0;
  vboard::Figures at_start_{};
  xc9572xl::ChipCounters chip_at_start_{};
};

// A board plugged in before the run: the firmware has come back onto the
// bus from its start-up re-enumeration before the program looks.
constexpr std::uint32_t power_up_settle_ms = 10000;

void virtual_board_backend::power_up(bool boot_firmware) {
  if (boot_firmware) board_.boot_firmware();
  bus_.settle(power_up_settle_ms);
  at_start_ = board_.figures();
  chip_at_start_ = board_.chip().counters();
}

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
  if (!read_whole_file(chip_path_, text)) return true;
  xc9572xl::FuseArray loaded;
  std::string error;
  if (xc9572xl::parse_jedec_text(text, &loaded, &error) != 0) {
    std::fprintf(stderr, "kodrik: chip file %s: %s\n", chip_path_.c_str(), error.c_str());
    return false;
  }
  xc9572xl::FuseArray& fuses = board_.chip().fuses();
  for (int row = 0; row < xc9572xl::fuse_rows; ++row)
    for (int col = 0; col < xc9572xl::fuse_columns; ++col)
      fuses.set_word(row, col, loaded.word(row, col));
  board_.chip().power_cycle();
  return true;
}

void virtual_board_backend::save_chip() {
  std::ofstream file(chip_path_, std::ios::binary | std::ios::trunc);
  file << xc9572xl::format_jedec_text(board_.chip().fuses());
  if (!file) std::fprintf(stderr, "kodrik: cannot write chip file %s\n", chip_path_.c_str());
}

// The board's counts since power_up, with the device time they took.
vboard::Figures virtual_board_backend::figures_since_power_up() const {
  vboard::Figures figures = board_.figures();
  figures.cycles -= at_start_.cycles;
  figures.device_seconds =
      static_cast<double>(figures.cycles) / static_cast<double>(an21xx::kCyclesPerSecond);
  figures.out_packets -= at_start_.out_packets;
  figures.in_packets -= at_start_.in_packets;
  figures.tck_pulses -= at_start_.tck_pulses;
  figures.data_scans -= at_start_.data_scans;
  figures.retries -= at_start_.retries;
  return figures;
}

void virtual_board_backend::write_report() {
  virtual_run_report report;
  report.figures = figures_since_power_up();
  report.wall_seconds = std::chrono::duration<double>(wall_clock::now() - started_).count();
  report.status_byte = bus_.status_byte();
  const auto& stream = bus_.stream_bytes();
  report.wait_unit_us = measured_wait_unit_us(longest_idle_cycles_, stream.data(), stream.size());
  report.stream_seconds =
      static_cast<double>(bus_.stream_cycles()) / static_cast<double>(an21xx::kCyclesPerSecond);
  const xc9572xl::ChipCounters& chip = board_.chip().counters();
  report.chip.erases = chip.erases - chip_at_start_.erases;
  report.chip.rows_programmed = chip.rows_programmed - chip_at_start_.rows_programmed;
  report.chip.aborted = chip.aborted - chip_at_start_.aborted;
  write_virtual_run_report(report_path_, report);
}

}  // namespace

std::unique_ptr<board_backend> make_virtual_board_backend(const char* chip_setting,
                                                          const char* setup,
                                                          const char* report_path) {
  std::string chip_path;
  if (chip_setting != nullptr && *chip_setting != '\0') {
    if (*chip_setting != ':' || chip_setting[1] == '\0') {
      std::fprintf(stderr, "kodrik: KODRIK_BOARD must be virtual or virtual:chip.jed\n");
      return nullptr;
    }
    chip_path = chip_setting + 1;
  }
  auto backend = std::make_unique<virtual_board_backend>(chip_path, report_path ? report_path : "");
  if (!chip_path.empty() && !backend->load_chip()) return nullptr;
  bool booted = false;
  if (!apply_virtual_board_setup(setup, backend->board(), backend->virtual_bus(), &booted))
    return nullptr;
  backend->power_up(!booted);
  return backend;
}

std::unique_ptr<board_backend> virtual_board_from_environment(const char* chip_setting) {
  return make_virtual_board_backend(chip_setting, std::getenv("KODRIK_VBOARD_SETUP"),
                                    std::getenv("KODRIK_VBOARD_REPORT"));
}
