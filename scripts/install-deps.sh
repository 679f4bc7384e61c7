#!/usr/bin/env bash
# Installs the Debian packages that building and testing kodrik need, when any is missing.
set -euo pipefail

packages=(
  cmake g++ make                         # host, simulator and tests
  googletest libgtest-dev libgmock-dev   # tests
  libbenchmark-dev                       # benchmarks
  sdcc sdcc-ucsim                        # firmware build; s51 as the reference 8051
  openocd                                # plays our SVF against the virtual chip
  libusb-1.0-0-dev pkg-config            # real boards on Linux and macOS
  g++-mingw-w64-x86-64                   # the Windows build
  dpkg-dev                               # cpack's .deb: dpkg-shlibdeps computes its depends
)
if [ "${1:-}" = "--minimal" ]; then
  # libusb and pkg-config too, so the kodrik it builds reaches real boards.
  packages=(cmake g++ make sdcc libusb-1.0-0-dev pkg-config)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
