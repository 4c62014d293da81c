// SPDX-License-Identifier: MIT
#include "display/spectrum_plot.h"

void PlotSpectrum() {}
void DrawPeakLabel() {}
