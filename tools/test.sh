#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and testing need, then builds and runs every test: the plain build
# (with the benchmarks compiled), the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a build without the optional window and chafa presenters.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh test
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  echo "== $dir: $*"
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs")
}

bench=(-DSPECAN_BUILD_BENCH=OFF)
[ -f bench/CMakeLists.txt ] && bench=(-DSPECAN_BUILD_BENCH=ON)
run_suite build -DSPECAN_BUILD_TESTS=ON "${bench[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-asan -DSPECAN_BUILD_TESTS=ON -DSPECAN_SANITIZE=ON
if [ -x tools/ci-build-options.sh ]; then tools/ci-build-options.sh; fi
