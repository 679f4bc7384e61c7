#include "virtual_board_backend.h"

#include "board.h"
#include "jedec_file.h"
#include "virtual_board_bus.h"
#include "virtual_board_report.h"
#include "virtual_board_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using kodrik::board_backend;
using kodrik::usb_bus;

namespace {

using wall_clock = std::chrono::steady_clock;

class virtual_board_backend : public board_backend {
 public:
  virtual_board_backend(std::string chip_path, std::string design_path, std::string report_path)
      : chip_path_(std::move(chip_path)),
        design_path_(std::move(design_path)),
        report_path_(std::move(report_path)),
        bus_(board_.controller()) {}
  // A run that ended early (a failed stage, already reported) still keeps
  // what the chip took; its failure to save can only be shown.
  ~virtual_board_backend() override {
    if (const char* problem = finish()) std::fputs(problem, stdout);
    if (!report_path_.empty()) write_report();
  }

  usb_bus& bus() override { return bus_; }
  const char* finish() override;
  vboard::Board& board() { return board_; }
  virtual_board_bus& virtual_bus() { return bus_; }

  bool load_chip();
  // Powers the board up and lets it come onto the bus; the run's figures
  // count from here, and from here the chip file is the board's to write.
  void power_up(bool boot_firmware);

 private:
  vboard::Figures figures_since_power_up() const;
  void write_report();

  const wall_clock::time_point started_ = wall_clock::now();
  std::string chip_path_;
  std::string design_path_;
  std::string report_path_;
  // Only a chip file that was read (or absent) is written back: one that
  // could not be read is the user's, and stays as it is. Nor is it written
  // when the board never powered up (a refused setup): nothing ran.
  bool chip_loaded_ = false;
  bool chip_to_save_ = false;
  std::string save_problem_;
  vboard::Board board_;
  virtual_board_bus bus_;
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
  chip_to_save_ = chip_loaded_;
}

// Far above the 130 KB of a chip file this board writes; a device or a
// runaway file is refused before it fills memory.
constexpr off_t chip_file_size_limit = 4 * 1024 * 1024;

bool same_file(const struct stat& a, const char* path) {
  struct stat b;
  return stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Reads a regular file of at most the size limit; false with *problem set.
bool read_chip_text(const std::string& path, const std::string& design_path, std::string* text,
                    const char** problem) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat status;
  if (descriptor < 0 || fstat(descriptor, &status) != 0) {
    *problem = "cannot be read";
  } else if (!S_ISREG(status.st_mode)) {
    *problem = "is not a regular file";
  } else if (status.st_size > chip_file_size_limit) {
    *problem = "is over 4 MB";
  } else if (!design_path.empty() && same_file(status, design_path.c_str())) {
    *problem = "is the design file";
  } else {
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(descriptor, buffer, sizeof buffer)) > 0 &&
           text->size() <= std::size_t(chip_file_size_limit))
      text->append(buffer, std::size_t(got));
    if (got < 0) *problem = "cannot be read";
    if (text->size() > std::size_t(chip_file_size_limit)) *problem = "is over 4 MB";
  }
  if (descriptor >= 0) close(descriptor);
  return *problem == nullptr;
}

// A missing chip file means an erased chip; a file that is there must read
// and parse, or the run stops before the board exists.
bool virtual_board_backend::load_chip() {
  struct stat status;
  if (stat(chip_path_.c_str(), &status) != 0 && errno == ENOENT) {
    chip_loaded_ = true;
    return true;
  }
  std::string text;
  const char* problem = nullptr;
  if (!read_chip_text(chip_path_, design_path_, &text, &problem)) {
    std::fprintf(stderr, "kodrik: chip file %s %s\n", chip_path_.c_str(), problem);
    return false;
  }
  xc9572xl::FuseArray loaded;
  std::string error;
  if (xc9572xl::parse_jedec_text(text, &loaded, &error) != 0) {
    std::fprintf(stderr, "kodrik: chip file %s: %s\n", chip_path_.c_str(), error.c_str());
    return false;
  }
  board_.chip().load_fuses(loaded);
  chip_loaded_ = true;
  return true;
}

// Writes `text` to a new file beside `path` and renames it into place, so
// that a failed write (a full disk) leaves the old chip file whole.
bool replace_file(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  const int descriptor =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(descriptor, text.data() + done, text.size() - done);
    if (wrote <= 0) break;
    done += std::size_t(wrote);
  }
  const bool written = done == text.size() && fsync(descriptor) == 0;
  if (close(descriptor) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Saved once, when the run is over and before its verdict: the chip file
// holds what the chip holds.
const char* virtual_board_backend::finish() {
  if (!chip_to_save_) return nullptr;
  chip_to_save_ = false;
  if (replace_file(chip_path_, xc9572xl::format_jedec_text(board_.fuses_now()))) return nullptr;
  save_problem_ = "Can't write " + chip_path_ + " file.\n";
  return save_problem_.c_str();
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
  report.wait_unit_us =
      measured_wait_unit_us(board_.longest_idle_after_update(), stream.data(), stream.size());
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
                                                          const char* report_path,
                                                          const char* design_path) {
  std::string chip_path;
  if (chip_setting != nullptr && *chip_setting != '\0') {
    if (*chip_setting != ':' || chip_setting[1] == '\0') {
      std::fprintf(stderr, "kodrik: KODRIK_BOARD must be virtual or virtual:chip.jed\n");
      return nullptr;
    }
    chip_path = chip_setting + 1;
  }
  auto backend = std::make_unique<virtual_board_backend>(chip_path, design_path ? design_path : "",
                                                         report_path ? report_path : "");
  if (!chip_path.empty() && !backend->load_chip()) return nullptr;
  bool booted = false;
  if (!apply_virtual_board_setup(setup, backend->board(), backend->virtual_bus(), &booted))
    return nullptr;
  backend->power_up(!booted);
  return backend;
}

std::unique_ptr<board_backend> virtual_board_from_environment(const char* chip_setting,
                                                              const char* design_path) {
  return make_virtual_board_backend(chip_setting, std::getenv("KODRIK_VBOARD_SETUP"),
                                    std::getenv("KODRIK_VBOARD_REPORT"), design_path);
}
