// SPDX-License-Identifier: MIT
#pragma once

// Strip and column of an index; Strip 0 when the index lies outside 0..5119.
struct StripPlace {
  int Strip;   // 1..8, or 0 for none
  int Column;  // 0..639
};
StripPlace StripLayout(int index);

void StartGraphics();
void PlotWaveform();
