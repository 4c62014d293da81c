// SPDX-License-Identifier: MIT
#include <cstddef>
#include <vector>

#include "platform/os/clock.h"
#include "tests/fake/fake_platform.h"

namespace {
std::vector<ClockReading> readings;
size_t next = 0;
}  // namespace

namespace fake {
void SetClock(std::vector<ClockReading> r) {
  readings = std::move(r);
  next = 0;
}
}  // namespace fake

ClockReading ReadClock() {
  // An empty script must return here, as size() - 1 below would wrap.
  if (readings.empty()) return {0, 0, 0, 0};
  // Past the end the last reading repeats: two readings give elements 0, 1, 1.
  const ClockReading r = readings[next < readings.size() ? next : readings.size() - 1];
  ++next;
  return r;
}
