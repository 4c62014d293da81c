// SPDX-License-Identifier: MIT
#include "display/strips.h"

StripPlace StripLayout(int index) { return {0, index}; }
void StartGraphics() {}
void PlotWaveform() {}
