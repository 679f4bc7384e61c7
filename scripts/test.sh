#!/usr/bin/env bash
# Builds everything from scratch and runs every test: the test binary under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the Windows cross-build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build-test -DKODRIK_SANITIZE=ON -DKODRIK_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs"

# The same sources for Windows: kodrik.exe over the real kernel32.
scripts/build-windows.sh
