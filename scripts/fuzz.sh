#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs one or all of them,
# one after the other, each for the given number of seconds:
#   scripts/fuzz.sh [jedec|svf|ihex|all] [seconds] [libFuzzer options...]
# (default: all, 60 s); further options go to libFuzzer as they stand, e.g.
# -fork=1 -ignore_crashes=1 to go on past a finding.
# Inputs that found something are left in build-fuzz/findings/<target>/; the
# corpus grows in build-fuzz/corpus/<target>/ and is kept for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-all}
seconds=${2:-60}
case "$target" in
  all) targets=(jedec svf ihex) ;;
  jedec | svf | ihex) targets=("$target") ;;
  *) echo "usage: scripts/fuzz.sh [jedec|svf|ihex|all] [seconds] [libFuzzer options...]" >&2; exit 2 ;;
esac

# The firmware image still needs GNU objcopy (--gap-fill), which clang's
# toolchain would otherwise replace with llvm-objcopy.
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_OBJCOPY="$(command -v objcopy)" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKODRIK_BUILD_FUZZERS=ON -DKODRIK_BUILD_TESTS=OFF
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/%/_fuzzer}"

# A whole JEDEC map is about 70,000 bytes; SVF and HEX lines are short, and a
# few kilobytes hold many of them.
max_len_of() {
  case "$1" in
    jedec) echo 80000 ;;
    svf) echo 8192 ;;
    ihex) echo 4096 ;;
  esac
}

status=0
for name in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$name
  findings=build-fuzz/findings/$name
  mkdir -p "$corpus" "$findings"
  # Seeds: small files of our own, and the real fitter output of the tests.
  seeds=(fuzz/seeds/"$name")
  if [ "$name" != ihex ]; then seeds+=(tests/fixtures); fi
  # Words of the format, where a target has them; the value profile steers
  # the fuzzer by the operands of failed comparisons (addresses against sizes).
  dictionary=()
  if [ -f fuzz/"$name".dict ]; then dictionary=(-dict=fuzz/"$name".dict); fi
  echo "== $name: $seconds s"
  build-fuzz/fuzz/"$name"_fuzzer "$corpus" "${seeds[@]}" \
    -max_total_time="$seconds" -max_len="$(max_len_of "$name")" "${dictionary[@]}" \
    -use_value_profile=1 -artifact_prefix="$findings/" -print_final_stats=1 "${@:3}" || status=1
done
exit $status
