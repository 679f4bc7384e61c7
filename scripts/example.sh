#!/usr/bin/env bash
# Builds kodrik and runs it on the bundled example fuse map. Without a board
# setting it programs the virtual board, whose chip is kept in chip.jed, and
# then compares the chip with the design.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --minimal

cmake -S . -B build -DKODRIK_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)"
mkdir -p build/example
cp examples/spi_sd_card.jed build/example/
cd build/example
board="${KODRIK_BOARD:-virtual:chip.jed}"
KODRIK_BOARD="$board" ../kodrik spi_sd_card.jed
if [ "$board" = "virtual:chip.jed" ]; then
  ../kodrik-vboard compare chip.jed spi_sd_card.jed
fi
