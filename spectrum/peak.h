// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// Magnitude of bin k (natural order) into BinMagnitude: sqrt(Im^2 + Re^2) of the bin's
// bit-reversed position, with the bits of the 80-bit evaluation.
void MagnitudeAt(int16_t k);
// Strongest bin of MinBin..MaxBin into PeakMagnitude and PeakBin (the lowest of equal bins;
// PeakBin untouched when no magnitude exceeds 0.0).
void FindPeak();
// The magnitude of one complex value as MagnitudeAt computes it.
float MagnitudeOf(float re, float im);
// How often a magnitude was taken in long double; only the tests read it.
int64_t MagnitudeFallbacksForTests();
