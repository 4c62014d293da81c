#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds without the optional presenters (no SDL2 window, no chafa frames or text art) in a
# build directory of its own and runs its tests: the program must build and fall back
# without them.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-no-options
echo "== $dir: -DSPECAN_WITH_SDL=OFF -DSPECAN_WITH_CHAFA=OFF"
cmake -S . -B "$dir" -DSPECAN_WITH_SDL=OFF -DSPECAN_WITH_CHAFA=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)"
if nm -C "$dir/specan" | grep -q -E ' U (SDL_|chafa_)'; then
  echo "specan still links SDL2 or chafa" >&2
  exit 1
fi
(cd "$dir" && ctest --output-on-failure -j"$(nproc)")
