#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and running need (no test packages), builds specan without its tests
# and benchmarks, and runs it with the given arguments in the caller's folder, so that a file
# name is read as the caller means it. Standard output is the program's alone: what installing
# and building print goes to standard error, and an up-to-date build prints nothing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh" run >&2
cmake -S "$top" -B "$top/build" -DSPECAN_BUILD_TESTS=OFF -DSPECAN_BUILD_BENCH=OFF >/dev/null
# An up-to-date build says only "[ nn%] Built target ..." for each target.
cmake --build "$top/build" -j"$(nproc)" | sed -u -E '/^\[ *[0-9]+%\] Built target /d' >&2
exec "$top/build/specan" "$@"
