// SPDX-License-Identifier: MIT
#pragma once

#include <array>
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

// The magnitudes FindPeak computed for its band, in natural order. Shown here read-only, for
// the inline MagnitudeAt; only peak.cpp writes it.
struct KeptMagnitudes {
  // They are of this size and of the arrays as they stood at this version.
  int16_t num_samples = 0;
  int16_t num_stages = 0;
  uint64_t version = 0;
  int32_t first = 0;   // bins first..first + count - 1 are kept
  uint32_t count = 0;  // 0: none
  alignas(32) std::array<float, kArraySize + 8> magnitude{};
};
extern const KeptMagnitudes& kept_magnitudes;

// MagnitudeAt of a bin that has no kept magnitude.
void MagnitudeAtFromArrays(int16_t k);
#ifdef SPECAN_CHECK_KEPT_MAGNITUDES
// Ends the process when a kept magnitude is not the magnitude of what the arrays hold: the
// arrays were written without NoteArraysWritten.
void CheckKeptMagnitude(int16_t k);
#endif

// A kept magnitude serves only while the arrays are as they were when it was computed (every
// write of them moves arrays_version on) and the size is the same.
inline void MagnitudeAt(int16_t k) {
  const KeptMagnitudes& kept = kept_magnitudes;
  // A constant bin outside the arrays goes straight to the checked path (and the compiler sees
  // no access it could not rule out).
  if (__builtin_constant_p(k) && (k < 0 || k >= kArraySize)) {
    MagnitudeAtFromArrays(k);
    return;
  }
  // first <= k < first + count in one unsigned comparison.
  if (static_cast<uint32_t>(k - kept.first) < kept.count && kept.version == arrays_version &&
      kept.num_samples == AnalysisState.NumSamples &&
      kept.num_stages == AnalysisState.NumStages) {
#ifdef SPECAN_CHECK_KEPT_MAGNITUDES
    CheckKeptMagnitude(k);
#endif
    AnalysisState.BinMagnitude = kept.magnitude[k];
    return;
  }
  MagnitudeAtFromArrays(k);
}
