#!/usr/bin/env bash
# Cross-builds kodrik.exe for Windows with MinGW-w64 (no simulator, no tests:
# the Windows program talks to the real EZ-USB driver). When wine is
# installed, runs the result and checks the usage and no-board messages.
# Output: build-windows/kodrik.exe
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DKODRIK_BUILD_TESTS=OFF -DKODRIK_WERROR=ON
cmake --build build-windows -j "$(nproc)" --target kodrik

wine=$(command -v wine64 || command -v wine || ls /usr/lib/wine/wine64 2>/dev/null || true)
if [ -z "$wine" ]; then
  echo "wine not installed: kodrik.exe built, not run"
  exit 0
fi

run_dir=$(mktemp -d)
trap 'rm -rf "$run_dir"' EXIT
cp build-windows/kodrik.exe examples/spi_sd_card.jed "$run_dir"
export WINEPREFIX="$PWD/build-windows/wineprefix" WINEDEBUG=-all

# expect NAME EXPECTED-STATUS EXPECTED-OUTPUT ARGS...
expect() {
  local name=$1 status=$2 output=$3 actual actual_status=0
  shift 3
  actual=$(cd "$run_dir" && timeout 300 "$wine" ./kodrik.exe "$@" 2>/dev/null | tr -d '\r') || actual_status=$?
  if [ "$actual" != "$output" ] || [ "$actual_status" != "$status" ]; then
    echo "kodrik.exe $name: got status $actual_status and:"
    echo "$actual"
    exit 1
  fi
  echo "kodrik.exe $name: as expected"
}
banner="kodrik 1.0 - XC9572XL CPLD writer"
expect usage 255 "$banner
Useage: kodrik file.jed"
expect "without a board" 255 "$banner
Can't open Quorvanel USB." spi_sd_card.jed
if [ -e "$run_dir/spi_sd_card.svf" ]; then
  echo "kodrik.exe without a board wrote spi_sd_card.svf"
  exit 1
fi
