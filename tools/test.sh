#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and testing need, then builds and runs every test: the plain build
# (with the benchmarks compiled), the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, a build without the optional window and chafa presenters, and
# the program and unit tests built with clang++; after the plain build, the transform's unit
# tests on an emulated processor with AVX-512 (tools/avx512-under-bochs.sh). Every build
# treats warnings as errors.
# SPECAN_JOBS sets how many jobs build and test at once (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh test
jobs=${SPECAN_JOBS:-$(nproc)}
export SPECAN_JOBS=$jobs

run_suite() {
  local dir=$1; shift
  echo "== $dir: $*"
  cmake -S . -B "$dir" -DSPECAN_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs")
}

run_suite build -DSPECAN_BUILD_TESTS=ON -DSPECAN_BUILD_BENCH=ON
# The program's AVX-512 build of the transform, bit for bit, where the processor has no AVX-512.
echo "== the AVX-512 kernels on an emulated Skylake-X"
tools/avx512-under-bochs.sh build
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-asan -DSPECAN_BUILD_TESTS=ON -DSPECAN_SANITIZE=ON
tools/ci-build-options.sh

# clang++: the program, its modules and the unit tests; the end-to-end suites ran above.
dir=build-clang
echo "== $dir: -DCMAKE_CXX_COMPILER=clang++"
cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DSPECAN_WERROR=ON -DSPECAN_BUILD_TESTS=ON >/dev/null
cmake --build "$dir" -j"$jobs"
(cd "$dir" && ctest --output-on-failure -j"$jobs" -E '^(e2e|man|layers)[.]?')
