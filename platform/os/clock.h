// SPDX-License-Identifier: MIT
// The time-of-day clock of the process-time report.
#pragma once

#include <cstdint>

struct ClockReading {
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
  uint16_t Hundredths;
};

ClockReading ReadClock();
