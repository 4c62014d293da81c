// SPDX-License-Identifier: MIT
#include "platform/os/clock.h"

#include <ctime>

// A monotonic clock, read as a time of day: wall-clock steps (NTP, a changed date) do not
// disturb the process time.
ClockReading ReadClock() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const long long hundredths =
      (static_cast<long long>(ts.tv_sec) * 100 + ts.tv_nsec / 10000000) % 8640000;
  const auto h = static_cast<uint16_t>(hundredths / 360000);
  const auto m = static_cast<uint16_t>(hundredths / 6000 % 60);
  const auto s = static_cast<uint16_t>(hundredths / 100 % 60);
  const auto c = static_cast<uint16_t>(hundredths % 100);
  return {h, m, s, c};
}
