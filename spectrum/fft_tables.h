// SPDX-License-Identifier: MIT
// What the fast transform and the magnitudes need that depends only on the size: the
// twiddles and the bit-reversed bin positions, built once per size and kept across passes.
#pragma once

#include <array>
#include <cstdint>

#include "core/analysis_state.h"

// Groups of one stage inside the arrays: groups * 2 * span <= 4097.
constexpr int kMaxGroups = kArraySize / 2;

struct FftTables {
  int16_t NumSamples;  // the size the tables were built for
  int16_t NumStages;
  bool Built;
  // Group g of every stage has k = 2 g span, hence q = 2 g and p = BitReverse(2 g): its
  // twiddle does not depend on the stage. c and s exactly as the transform computes them.
  std::array<float, kMaxGroups> Cos;
  std::array<float, kMaxGroups> Sin;
  // BitReverse(k) for 0 <= k < min(N, 4097).
  std::array<int16_t, kArraySize> Reversed;
  int32_t ReversedCount;
};

// Built for the record's NumSamples and NumStages on the first call for a size, then kept.
extern FftTables CachedFftTables;
const FftTables& BuildFftTables();
inline const FftTables& FftTablesFor() {
  const FftTables& t = CachedFftTables;
  if (t.Built && t.NumSamples == AnalysisState.NumSamples &&
      t.NumStages == AnalysisState.NumStages) {
    return t;
  }
  return BuildFftTables();
}
