// How fast the chip model takes TCK cycles: idle clocks (the bulk of a
// programming run: 2.46 million of its 2.64 million cycles are waits) and
// 50-bit FPGM scans.
#include <benchmark/benchmark.h>

#include "chip.h"

namespace {

using xc9572xl::Chip;

void clock(Chip& chip, bool tms, bool tdi) {
  chip.set_pins(false, tms, tdi);
  chip.set_pins(true, tms, tdi);
}

void enter_fpgm(Chip& chip) {
  for (int i = 0; i < 5; i++) clock(chip, true, false);
  for (uint8_t op : {xc9572xl::op_ispen, xc9572xl::op_fpgm}) {
    for (bool tms : {false, true, true, false, false}) clock(chip, tms, false);
    for (int i = 0; i < 8; i++) clock(chip, i == 7, (op >> i) & 1);
    clock(chip, true, false);
  }
  clock(chip, false, false);
}

void BM_IdleClocks(benchmark::State& state) {
  Chip chip;
  chip.set_ns_per_tck(1000);
  enter_fpgm(chip);
  for (auto _ : state) clock(chip, false, false);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdleClocks);

void BM_FpgmScan(benchmark::State& state) {
  Chip chip;
  chip.set_ns_per_tck(1000);
  enter_fpgm(chip);
  uint64_t image = (uint64_t{0x123} << 34) | (uint64_t{0xdeadbeef} << 2) | 1;
  for (auto _ : state) {
    for (bool tms : {true, false, false}) clock(chip, tms, false);
    for (int i = 0; i < 50; i++) clock(chip, i == 49, (image >> i) & 1);
    clock(chip, true, false);
    clock(chip, false, false);
  }
  state.SetItemsProcessed(state.iterations() * 55);
}
BENCHMARK(BM_FpgmScan);

}  // namespace

BENCHMARK_MAIN();
