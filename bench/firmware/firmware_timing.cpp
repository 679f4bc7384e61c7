// Speed figures of the firmware, measured on the virtual board:
//   - cycles per data bit of the JTAG shift (goal: at most 24 on average);
//   - further cycles per data scan: everything a scan costs besides its bits
//     and the wait it asks for (record reading, packet copy, walks, check;
//     goal: at most 600);
//   - machine cycles per unit of the run-test wait (goal: 96 to 99);
//   - device time of a whole XC9572XL programming stream.
// Usage: firmware_timing [design.jed]   (default: the fitter file in tests/fixtures)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board.h"
#include "board_host.h"
#include "protocol/bytecode.h"
#include "jedec/svf_writer.h"
#include "svf/svf_compiler.h"
#include "virtual_board_report.h"

namespace {

using namespace kodrik;

struct Played {
  int status = -1;
  vboard::Figures figures;
  uint64_t idle_after_update = 0;
  uint64_t stream_cycles = 0;  // from the first stream packet to the status
};

Played play(const std::vector<uint8_t>& stream) {
  vboard::Board board;
  board.boot_firmware();
  vboard::Host host(board);
  Played p;
  if (!host.enumerate()) return p;
  const uint64_t start = board.controller().now();
  if (!host.send_stream(stream)) return p;
  p.status = host.read_status(120000);
  p.stream_cycles = board.controller().now() - start;
  p.figures = board.figures();
  p.idle_after_update = board.last_idle_after_update();
  return p;
}

// One passing 8-bit scan through BYPASS with run-test count `units`, then an
// instruction scan whose first edge ends the wait.
std::vector<uint8_t> wait_stream(uint16_t units) {
  return {XREPEAT,
          0,
          XRUNTEST,
          uint8_t(units >> 8),
          uint8_t(units),
          XSIR,
          8,
          0xFF,
          XSDRSIZE,
          0,
          0,
          0,
          8,
          XTDOMASK,
          0x00,
          XSDRTDO,
          0x5A,
          0x00,
          XSIR,
          8,
          0xFF,
          XCOMPLETE};
}

// Scans of 96 bits (the longest the player holds) through BYPASS.
std::vector<uint8_t> long_scan_stream(int scans) {
  std::vector<uint8_t> s = {XREPEAT, 0, XRUNTEST, 0, 0, XSIR, 8, 0xFF, XSDRSIZE, 0, 0, 0, 96};
  for (int i = 0; i < scans; ++i) {
    s.push_back(XSDR);
    for (int b = 0; b < 12; ++b) s.push_back(uint8_t(0x5A + 17 * b + i));
  }
  s.push_back(XCOMPLETE);
  return s;
}

std::vector<uint8_t> programming_stream(const char* jed) {
  const std::string svf = "firmware_timing.svf";
  const std::string xsvf = "firmware_timing.xsvf";
  // A design that does not translate ends the program with the stage's
  // message, as it ends a run of kodrik.
  stage_result result = jed_to_svf(jed, svf.c_str());
  if (!result.failed) result = svf_to_bytecode(svf.c_str(), xsvf.c_str());
  if (result.failed) {
    std::fputs(result.message, stdout);
    std::exit(-1);
  }
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(xsvf.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
    std::fclose(f);
  }
  std::remove(svf.c_str());
  std::remove(xsvf.c_str());
  return bytes;
}

// Over a whole stream, its start and end included.
double further_cycles_per_scan(const Played& p, double wait_cycles) {
  const double bits = double(p.figures.data_bits) * p.figures.cycles_per_data_bit;
  return (double(p.stream_cycles) - wait_cycles - bits) / double(p.figures.data_scans);
}

double ms_of(uint64_t cycles) { return cycles * 1000.0 / an21xx::kCyclesPerSecond; }

}  // namespace

int main(int argc, char** argv) {
  const char* jed = argc > 1 ? argv[1] : KODRIK_FIXTURE_JED;

  const Played none = play(wait_stream(0));
  const Played many = play(wait_stream(1000));
  const double unit = (double(many.idle_after_update) - double(none.idle_after_update)) / 1000.0;
  std::printf("run-test wait unit: %.2f cycles (%.2f us); 1,250 units: %.2f ms\n", unit, unit / 6.0,
              ms_of(uint64_t(unit * 1250)));

  const Played scans = play(long_scan_stream(40));
  const Played more_scans = play(long_scan_stream(80));
  std::printf("96-bit data scans: %.2f cycles per data bit over %llu bits (status %d)\n",
              scans.figures.cycles_per_data_bit, (unsigned long long)scans.figures.data_bits,
              scans.status);
  // The 40 scans more of the longer stream, so that the stream's start and end
  // do not count.
  const double per_scan = double(more_scans.stream_cycles - scans.stream_cycles) / 40.0;
  std::printf("  %.0f further cycles per data scan\n",
              per_scan - 96.0 * scans.figures.cycles_per_data_bit);

  const std::vector<uint8_t> stream = programming_stream(jed);
  const Played whole = play(stream);
  const vboard::Figures& f = whole.figures;
  std::printf("programming stream of %zu bytes from %s: status %d\n", stream.size(), jed,
              whole.status);
  std::printf("  device time %.3f s from the first packet to the status (%.3f s since power-up)\n",
              ms_of(whole.stream_cycles) / 1000.0, f.device_seconds);
  // The system's compiler writes no XWAIT: every wait it asks for governs a
  // data scan.
  const double waits = double(stream_scan_waits(stream.data(), stream.size()).total) * unit;
  std::printf("  %.3f s of it the waits the stream asks for\n", waits / an21xx::kCyclesPerSecond);
  std::printf("  %.0f further cycles per data scan\n", further_cycles_per_scan(whole, waits));
  std::printf("  %.2f cycles per data bit over %llu bits, %llu TCK pulses\n", f.cycles_per_data_bit,
              (unsigned long long)f.data_bits, (unsigned long long)f.tck_pulses);
  std::printf(
      "  %llu data scans, %llu instruction scans, %llu retries, %llu OUT and %llu IN packets\n",
      (unsigned long long)f.data_scans, (unsigned long long)f.instruction_scans,
      (unsigned long long)f.retries, (unsigned long long)f.out_packets,
      (unsigned long long)f.in_packets);
  return whole.status == 1 && none.status == 1 && many.status == 1 && scans.status == 1 ? 0 : 1;
}
