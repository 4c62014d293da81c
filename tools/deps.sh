#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages that building and testing specan need; installs nothing
# when all of them are there already.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libchafa-dev libsdl2-dev
  libpng-dev                                 # the --png results screen
  libsixel-dev                               # unit tests only: its decoder reads our sixel back
  libfftw3-dev                               # benchmarks only: the reference transform
  python3 python3-pyte python3-numpy         # end-to-end tests: pseudo-terminal screens, frames
  xvfb xauth xdotool imagemagick x11-utils   # end-to-end tests of the window
  openbox                                    # end-to-end tests: a window manager that frames the window
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
