#!/usr/bin/env bash
# Builds kodrik and runs it on the bundled example fuse map.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --minimal

cmake -S . -B build -DKODRIK_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)"
mkdir -p build/example
cp examples/spi_sd_card.jed build/example/
cd build/example
../kodrik spi_sd_card.jed
