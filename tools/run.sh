#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and running need (no test packages), builds specan without its tests
# and benchmarks, and starts it in the repository's top folder, where examples/ holds a
# recording to analyse.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh run
cmake -S . -B build -DSPECAN_BUILD_TESTS=OFF -DSPECAN_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec build/specan "$@"
