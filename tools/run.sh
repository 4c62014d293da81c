#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is needed, builds specan and starts it in the repository's top folder, where
# examples/ holds a recording to analyse.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target specan
exec build/specan "$@"
