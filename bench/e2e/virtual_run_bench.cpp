// One whole programming run on a fresh virtual board, in this process and in
// the order kodrik runs its stages: bootstrap, translation, compilation,
// upload; the bundled example as the system writes it (WholeVirtualRun) and
// with --fast (FastVirtualRun), and the vendor tool's SVF of the same design
// (VendorSvfVirtualRun). The wall time is the benchmark's own; the counters
// give the board time and how it splits:
//   device_s     board time from the first open to the verdict
//   stream_s     from the first stream packet to the status packet
//   bootstrap_s  firmware load and the wait until the board is back
//   waits_s      run-test waits the stream asks for (units x 16 us, nominal)
//   jtag_s       TCK pulses at the measured shift rate
//   usb_s        the rest of the upload: packets on the wire, the player's
//                record handling, and the control traffic
#include "board.h"
#include "firmware_image.h"
#include "jedec/fast_svf_writer.h"
#include "jedec/svf_writer.h"
#include "platform/standin.h"
#include "virtual_board_report.h"
#include "virtual_board_bus.h"
#include "protocol/board_usb.h"
#include "svf/bytecode_buffer.h"
#include "svf/standard_svf_compiler.h"
#include "svf/svf_compiler.h"
#include "usb/bytecode_upload.h"
#include "usb/driver_ops.h"
#include "usb/firmware_bootstrap.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using namespace kodrik;

constexpr double nominal_unit_s = 16e-6;

double seconds_of(std::uint64_t cycles) {
  return static_cast<double>(cycles) / static_cast<double>(an21xx::kCyclesPerSecond);
}

struct run_split {
  double device_s, stream_s, bootstrap_s, waits_s, jtag_s, usb_s;
  int status;
};

// Shows no progress, so that nothing but the benchmark's table is printed.
enum class run_mode { system, fast, vendor_svf };

stage_result translate(run_mode mode, const std::string& svf, const std::string& xsvf) {
  if (mode == run_mode::vendor_svf)
    return standard_svf_to_bytecode(KODRIK_VENDOR_SVF, xsvf.c_str());
  const bool fast = mode == run_mode::fast;
  stage_result result = fast ? jed_to_fast_svf(KODRIK_EXAMPLE_JED, svf.c_str())
                             : jed_to_svf(KODRIK_EXAMPLE_JED, svf.c_str());
  if (result.failed) return result;
  return fast ? standard_svf_to_bytecode(svf.c_str(), xsvf.c_str())
              : svf_to_bytecode(svf.c_str(), xsvf.c_str());
}

run_split program_once(const std::string& dir, run_mode mode) {
  vboard::Board board;
  board.boot_firmware();
  virtual_board_bus bus(board.controller());
  bus.settle(10000);
  standin_use_bus(&bus);
  const vboard::Figures before = board.figures();

  if (ensure_firmware(0, &device_handle, firmware_image, board_manufacturer_text,
                      board_kept_product_text) != 0)
    std::abort();
  const std::uint64_t loaded = board.controller().now();
  const std::string svf = dir + "/design.svf";
  const std::string xsvf = dir + "/design.xsvf";
  if (translate(mode, svf, xsvf).failed) std::abort();
  if (upload_bytecode(xsvf.c_str(), [](upload_event) {}).stage.failed) std::abort();
  standin_use_bus(nullptr);

  const vboard::Figures after = board.figures();
  run_split split{};
  split.device_s = seconds_of(after.cycles - before.cycles);
  split.stream_s = seconds_of(bus.stream_cycles());
  split.bootstrap_s = seconds_of(loaded - before.cycles);
  const auto& stream = bus.stream_bytes();
  split.waits_s =
      nominal_unit_s * static_cast<double>(stream_scan_waits(stream.data(), stream.size()).total);
  split.jtag_s = seconds_of(static_cast<std::uint64_t>(
      static_cast<double>(after.tck_pulses - before.tck_pulses) * after.cycles_per_data_bit));
  split.usb_s = split.device_s - split.bootstrap_s - split.waits_s - split.jtag_s;
  split.status = bus.status_byte();
  return split;
}

void run_benchmark(benchmark::State& state, run_mode mode) {
  char pattern[] = "/tmp/kodrik-bench-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) {
    state.SkipWithError("no scratch directory");
    return;
  }
  run_split split{};
  for (auto _ : state) split = program_once(dir, mode);
  if (split.status != 1) state.SkipWithError("the run did not succeed");
  state.counters["device_s"] = split.device_s;
  state.counters["stream_s"] = split.stream_s;
  state.counters["bootstrap_s"] = split.bootstrap_s;
  state.counters["waits_s"] = split.waits_s;
  state.counters["jtag_s"] = split.jtag_s;
  state.counters["usb_s"] = split.usb_s;
  for (const char* name : {"design.svf", "design.xsvf"})
    std::remove((std::string(dir) + "/" + name).c_str());
  rmdir(dir);
}
void BM_WholeVirtualRun(benchmark::State& state) { run_benchmark(state, run_mode::system); }
void BM_FastVirtualRun(benchmark::State& state) { run_benchmark(state, run_mode::fast); }
void BM_VendorSvfVirtualRun(benchmark::State& state) { run_benchmark(state, run_mode::vendor_svf); }
BENCHMARK(BM_WholeVirtualRun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FastVirtualRun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VendorSvfVirtualRun)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
