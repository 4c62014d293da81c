// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "core/analysis_state.h"

// Magnitude of bin k (natural order) into BinMagnitude: sqrt(Im^2 + Re^2) of the bin's
// bit-reversed position, with the bits of the 80-bit evaluation.
// Inline below: the plot asks for every bin of the band, and a call costs more than the read.
void MagnitudeAt(int16_t k);
// Strongest bin of MinBin..MaxBin into PeakMagnitude and PeakBin (the lowest of equal bins;
// PeakBin untouched when no magnitude exceeds 0.0).
void FindPeak();
// The magnitude of one complex value as MagnitudeAt computes it.
float MagnitudeOf(float re, float im);
// How often a magnitude was taken in long double; only the tests read it.
int64_t MagnitudeFallbacksForTests();

// The magnitudes FindPeak computed, in natural order, each beside the two values it is the
// magnitude of. Shown here read-only, for the inline MagnitudeAt; only peak.cpp writes it.
struct KeptMagnitudes {
  // The size whose bin positions `position` holds; 0 for none.
  int16_t num_samples = 0;
  int16_t num_stages = 0;
  uint32_t count = 0;  // bins 0..count-1 have a position
  std::array<int16_t, kArraySize> position{};
  // magnitude[k] is the magnitude of (re[k], im[k]) at every moment (all zeros at first).
  std::array<float, kArraySize> re{};
  std::array<float, kArraySize> im{};
  alignas(32) std::array<float, kArraySize + 8> magnitude{};
};
extern const KeptMagnitudes& kept_magnitudes;

// MagnitudeAt of a bin whose kept magnitude is not the magnitude of what the arrays hold.
void MagnitudeAtFromArrays(int16_t k);

// A kept magnitude serves only while the values at the bin's position still have the bits it
// was computed from: whatever wrote the arrays since, the result is the magnitude of what
// they hold.
inline void MagnitudeAt(int16_t k) {
  const KeptMagnitudes& kept = kept_magnitudes;
  // A constant bin outside the arrays goes straight to the checked path (and the compiler sees
  // no access it could not rule out).
  if (__builtin_constant_p(k) && (k < 0 || k >= kArraySize)) {
    MagnitudeAtFromArrays(k);
    return;
  }
  // k >= 0 and below the count in one unsigned comparison.
  if (static_cast<uint32_t>(k) < kept.count && kept.num_samples == AnalysisState.NumSamples &&
      kept.num_stages == AnalysisState.NumStages) {
    const int32_t p = kept.position[k];
    if (std::bit_cast<uint32_t>(AnalysisState.RealPart[p]) == std::bit_cast<uint32_t>(kept.re[k]) &&
        std::bit_cast<uint32_t>(AnalysisState.ImagPart[p]) == std::bit_cast<uint32_t>(kept.im[k])) {
      AnalysisState.BinMagnitude = kept.magnitude[k];
      return;
    }
  }
  MagnitudeAtFromArrays(k);
}
