// Translating one fuse map to SVF and compiling it to byte-code, as a run of
// kodrik does: time per map, heap allocations per map and peak memory.
//
//   build/bench/chain/bench_chain --benchmark_repetitions=15
//                                 --benchmark_report_aggregates_only=true
//
// Allocations are counted by wrapping glibc's malloc; the count per map
// stays a handful (the stdio streams' own buffers) against 5,020 SVF lines
// and 1,620 fuse lines read twice.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "jedec/svf_writer.h"
#include "svf/svf_compiler.h"

#ifdef __GLIBC__
// These declare glibc's own allocators so the wrappers below can forward to them; calling malloc
// from inside the replacement malloc would recurse forever.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

namespace {
// Relaxed ordering is enough because only the running total is ever read, never ordered against
// other memory.
std::atomic<long> allocations{0};
}

// Defining malloc, calloc and realloc with C linkage replaces them for the whole process, so stdio
// and the C++ runtime are counted too; free is not wrapped, so this counts allocation calls, not
// live blocks.
extern "C" void* malloc(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
// Each realloc counts once, whether or not it moves the block.
extern "C" void* realloc(void* block, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
long allocation_count() { return allocations.load(std::memory_order_relaxed); }
#else
// Without glibc the count stays 0, so allocs_per_map reads 0.
long allocation_count() { return 0; }
#endif

namespace {

using namespace kodrik;

struct bench_files {
  std::string dir, jedec, svf, xsvf;
};

// The function-local static builds the scratch directory and the copy of the example once, on the
// first call, which comes before any timed loop; every benchmark then reads the same files.
const bench_files& files() {
  static bench_files paths = [] {
    char pattern[] = "/tmp/kodrik-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern then names the created directory that all
    // three paths use.
    if (mkdtemp(pattern) == nullptr) std::abort();
    bench_files made{pattern, std::string(pattern) + "/design.jed",
                     std::string(pattern) + "/design.svf", std::string(pattern) + "/design.xsvf"};
    // The bundled example: a real fitter file with its free-text header.
    std::FILE* in = std::fopen(KODRIK_EXAMPLE_JEDEC, "rb");
    std::FILE* out = std::fopen(made.jedec.c_str(), "wb");
    // Aborting is the only way out here, because a static initialiser has no benchmark state to
    // report an error through.
    if (in == nullptr || out == nullptr) std::abort();
    char chunk[4096];
    // The copy goes in 4096-byte chunks and stops when fread returns 0, at end of file or on a
    // read error.
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
      std::fwrite(chunk, 1, got, out);
    std::fclose(in);
    std::fclose(out);
    return made;
  }();
  return paths;
}

// ru_maxrss is the process's high-water mark in KiB on Linux, so it covers every benchmark run so
// far.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The allocations since allocations_before are divided by the iteration count; for example, 60
// calls over 20 iterations reports 3 per map.
void report(benchmark::State& state, long allocations_before) {
  state.counters["allocs_per_map"] = benchmark::Counter(
      double(allocation_count() - allocations_before) / double(state.iterations()));
  state.counters["peak_rss_KiB"] = double(peak_rss_kib());
}

void BM_translate_and_compile(benchmark::State& state) {
  const bench_files& f = files();
  long before = allocation_count();
  for (auto _ : state) {
    if (jed_to_svf(f.jedec.c_str(), f.svf.c_str()).failed ||
        svf_to_bytecode(f.svf.c_str(), f.xsvf.c_str()).failed) {
      state.SkipWithError("the example did not translate");
      break;
    }
  }
  // bytecode_length is read once after the loop, so it reflects only the last compilation.
  if (bytecode_length != 42578) state.SkipWithError("unexpected stream length");
  report(state, before);
}
BENCHMARK(BM_translate_and_compile)->Unit(benchmark::kMillisecond);

void BM_translate(benchmark::State& state) {
  const bench_files& f = files();
  long before = allocation_count();
  for (auto _ : state)
    if (jed_to_svf(f.jedec.c_str(), f.svf.c_str()).failed) {
      state.SkipWithError("the example did not translate");
      break;
    }
  report(state, before);
}
BENCHMARK(BM_translate)->Unit(benchmark::kMillisecond);

void BM_compile(benchmark::State& state) {
  const bench_files& f = files();
  // The SVF is written once, before the count starts, so only compilation is timed and counted.
  if (jed_to_svf(f.jedec.c_str(), f.svf.c_str()).failed)
    state.SkipWithError("the example did not translate");
  long before = allocation_count();
  for (auto _ : state)
    if (svf_to_bytecode(f.svf.c_str(), f.xsvf.c_str()).failed) {
      state.SkipWithError("the SVF program did not compile");
      break;
    }
  report(state, before);
}
BENCHMARK(BM_compile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
