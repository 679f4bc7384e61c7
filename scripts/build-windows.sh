#!/usr/bin/env bash
# Cross-builds kodrik.exe for Windows with MinGW-w64 (no simulator, no tests:
# the Windows program talks to the real EZ-USB driver). Runs the result with
# wine when wine is installed. Output: build-windows/kodrik.exe
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DKODRIK_BUILD_TESTS=OFF
cmake --build build-windows -j "$(nproc)" --target kodrik

if command -v wine >/dev/null 2>&1; then
  echo "--- kodrik.exe under wine: usage, then no board"
  (cd build-windows && wine ./kodrik.exe || true)
  (cd build-windows && wine ./kodrik.exe design.jed || true)
fi
