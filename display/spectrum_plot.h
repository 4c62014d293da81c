// SPDX-License-Identifier: MIT
#pragma once

void PlotSpectrum();
void DrawPeakLabel();
