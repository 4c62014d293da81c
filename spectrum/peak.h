// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// Magnitude of bin k (natural order) into BinMagnitude.
void MagnitudeAt(int16_t k);
// Strongest bin of MinBin..MaxBin into PeakMagnitude and PeakBin.
void FindPeak();
