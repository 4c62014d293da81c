#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages that specan needs; installs nothing when all of them are there
# already.
#   tools/deps.sh run    what building, packaging and running the program need (the default)
#   tools/deps.sh test   those, and what the tests and benchmarks add
# One package a line, so that lists from several branches merge cleanly.
set -euo pipefail

run_packages=(
  cmake             # the build
  g++               # the build
  make              # the build
  pkg-config        # finds the libraries below
  libchafa-dev      # kitty and iTerm2 images
  libsdl2-dev       # the window
  libpng-dev        # the --png results screen
  zlib1g-dev        # the spectrogram's PNG, compressed in pieces
  libsndfile1-dev   # sound files decoded (the sound module)
  libsoxr-dev       # sound files resampled to the samples' rate (the sound module)
  libpulse-dev      # live analysis of the sound input: libpulse-simple (the capture module)
  libavformat-dev   # MP4, Matroska, ASF, WavPack, ... read (the FFmpeg module)
  libavcodec-dev    # their sound decoded (the FFmpeg module)
  libavutil-dev     # the FFmpeg module
  dpkg-dev          # cpack -G DEB: dpkg-shlibdeps finds the package's dependencies
  file              # cpack -G DEB: tells the binaries that dpkg-shlibdeps reads
  gzip              # the manual page and the changelog, compressed as installed
)

test_packages=(
  libgtest-dev      # unit tests
  libgmock-dev      # unit tests
  libsixel-dev      # unit tests: its decoder reads our sixel frames back
  libsimde-dev      # unit tests: the AVX-512 kernels run over an emulation of AVX-512
  libbenchmark-dev  # benchmarks
  libfftw3-dev      # benchmarks: the reference transform
  python3           # end-to-end tests, the layering check
  python3-pyte      # end-to-end tests: the screen of a pseudo-terminal
  python3-numpy     # end-to-end tests: frames compared as arrays
  python3-soundfile # benchmarks: the numpy script decodes the hour's sound files
  python3-scipy     # benchmarks: the numpy script resamples them to the system's rate
  xvfb              # end-to-end tests of the window: an X server of their own
  xauth             # end-to-end tests of the window
  xdotool           # end-to-end tests of the window: keys typed into it
  imagemagick       # end-to-end tests of the window: screenshots
  x11-utils         # end-to-end tests of the window: xwininfo
  openbox           # end-to-end tests of the window: a window manager that frames it
  mandoc            # the manual page's lint test
  man-db            # the manual page's lint test: man --warnings
  sox               # end-to-end tests: sound files made and converted as the oracle, the
                    # documented way to make a sample file; the benchmark's sound files
  ffmpeg            # end-to-end tests: M4A, WebM, WMA, AC-3, WavPack, ... files made
  lintian           # the packages' test: no error, no warning
  bash-completion   # the completion's test: loads it as a shell does
  clang             # tools/test.sh: the program and the unit tests built with clang++ too
  pulseaudio        # end-to-end tests of the sound input: a server of their own
  pulseaudio-utils  # end-to-end tests of the sound input: pacat plays into it, pactl asks it
  strace            # end-to-end tests of the exports: a signal, or EINTR, at a chosen call
  parallel          # end-to-end tests: the README's recipe that spreads files over jobs
  bochs             # tools/avx512-under-bochs.sh: an emulated processor with AVX-512
  bochs-term        # tools/avx512-under-bochs.sh: Bochs's text display
  bochsbios         # tools/avx512-under-bochs.sh
  syslinux          # tools/avx512-under-bochs.sh: boots the emulated machine's kernel
  syslinux-common   # tools/avx512-under-bochs.sh
  mtools            # tools/avx512-under-bochs.sh: fills its disk
  dosfstools        # tools/avx512-under-bochs.sh: formats its disk
  busybox-static    # tools/avx512-under-bochs.sh: the emulated machine's shell
)

case "${1:-run}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: tools/deps.sh [run|test]" >&2; exit 2 ;;
esac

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
