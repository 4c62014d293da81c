// SPDX-License-Identifier: MIT
// The graphics start-up, the strip layout shared by both plots, and the waveform plot.
#pragma once

#include <cstdint>

constexpr int kStripWidth = 640;
constexpr int kStripCount = 8;  // indices 0..5119

// Strip and column of an index; Strip 0 (none) when the index lies outside 0..5119.
struct StripPlace {
  int Strip;   // 1..8, or 0 for none
  int Column;  // 0..639
};
StripPlace StripLayout(int32_t index);

// Starts graphics with autodetection and an empty driver path; the result is not examined.
void StartGraphics();
// The samples 0..N-1 as a trace, one column a sample, folded into strips with baselines
// 35 s + 10.
void PlotWaveform();
