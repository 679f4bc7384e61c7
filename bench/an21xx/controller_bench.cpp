// Controller model speed, in device time simulated per second of host time:
// - PortCToggle: an 8051 loop that writes OUTC as fast as it can, every write
//   reaching a board listener (the player's pin traffic, at its worst);
// - BulkStream: 42,642 bytes (a whole programming stream) sent with one
//   synchronous call per 64-byte packet to a program that releases EP2 OUT
//   (paired) as fast as it can.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "an21xx.h"
#include "regmap.h"

namespace {

using namespace an21xx;

struct CountingPins : PortCPins {
  uint64_t changes = 0;
  void port_c_changed(uint8_t, uint8_t, uint64_t) override { ++changes; }
  uint8_t port_c_inputs(uint64_t) override { return 0; }
};

void load(Controller& c, std::vector<uint8_t> code) { c.load(0, code.data(), code.size()); }

void PortCToggle(benchmark::State& state) {
  Controller c;
  CountingPins pins;
  c.connect_port_c(&pins);
  // MOV DPTR,#OUTC; loop: MOV A,#40h; MOVX @DPTR,A; CLR A; MOVX @DPTR,A; SJMP loop
  load(c, {0x90, 0x7F, 0x98, 0x74, 0x40, 0xF0, 0xE4, 0xF0, 0x80, 0xF9});
  c.xdata_write(reg::OEC, 0xD0);
  c.hold_cpu(false);
  const uint64_t start = c.now();
  for (auto _ : state) c.run_cycles(kCyclesPerMs);
  state.counters["device_s_per_s"] =
      benchmark::Counter(double(c.now() - start) / kCyclesPerSecond, benchmark::Counter::kIsRate);
  state.counters["pin_writes_per_s"] =
      benchmark::Counter(double(pins.changes), benchmark::Counter::kIsRate);
  if (c.fault()) state.SkipWithError(c.fault()->what.c_str());
}
BENCHMARK(PortCToggle)->Unit(benchmark::kMicrosecond);

void BulkStream(benchmark::State& state) {
  constexpr size_t kStream = 42642;
  std::vector<uint8_t> stream(kStream, 0x5A);
  uint64_t device_cycles = 0;
  for (auto _ : state) {
    Controller c;
    // MOV DPTR,#OUT2BC; loop: MOVX @DPTR,A; SJMP loop
    load(c, {0x90, 0x7F, 0xC9, 0xF0, 0x80, 0xFD});
    c.xdata_write(reg::USBCS, bits::USBCS_RENUM | bits::USBCS_DISCOE);
    c.xdata_write(reg::OUT07VAL, 0x04);
    c.xdata_write(reg::USBPAIR, bits::USBPAIR_PR2OUT);
    c.bus_reset();
    c.hold_cpu(false);
    const uint64_t start = c.now();
    for (size_t sent = 0; sent < kStream; sent += kMaxPacket) {
      size_t n = std::min<size_t>(kMaxPacket, kStream - sent);
      if (c.bulk_out(0, 2, stream.data() + sent, n, kCyclesPerSecond).handshake != Handshake::ack) {
        state.SkipWithError("stream packet not accepted");
        return;
      }
    }
    device_cycles += c.now() - start;
  }
  state.counters["device_ms_per_stream"] =
      double(device_cycles) / double(state.iterations()) / double(kCyclesPerMs);
  state.SetBytesProcessed(int64_t(state.iterations() * kStream));
}
BENCHMARK(BulkStream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
