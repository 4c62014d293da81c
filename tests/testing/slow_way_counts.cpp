// SPDX-License-Identifier: MIT
// Replaces the program's empty NoteSlowWay with one that counts.
#include <array>
#include <cstddef>

#include "tests/testing/spectrum_testing.h"

namespace {

std::array<int64_t, static_cast<std::size_t>(SlowWay::kLongDoubleMagnitude) + 1> counts{};

}  // namespace

void NoteSlowWay(SlowWay way) { ++counts[static_cast<std::size_t>(way)]; }

int64_t SlowWayCount(SlowWay way) { return counts[static_cast<std::size_t>(way)]; }
