// SPDX-License-Identifier: MIT
// Setting up a transform for the spectrum tests: sizes, conditioned random bytes in either
// kind (the conditioning formulas written out here), and the run-ending status.
#pragma once

#include <cstdint>
#include <random>

#include "core/analysis_state.h"
#include "core/numeric.h"
#include "tests/fake/fake_platform.h"

namespace spectrum_test {

inline void SetSize(int16_t n) {
  AnalysisState.NumSamples = n;
  AnalysisState.NumStages = static_cast<int16_t>(RoundToInt(Ln(n) / Ln(2.0L)));
}

// Normal kind (d / 128) / N, squared kind ((d * d) / 128 - 128) / N; imaginary parts zero.
inline void ConditionRandom(uint32_t seed, bool squared) {
  std::mt19937 gen(seed);
  const int16_t n = AnalysisState.NumSamples;
  for (int32_t i = 0; i < n; ++i) {
    const int16_t d = static_cast<int16_t>(static_cast<int32_t>(gen() & 0xffu) - 128);
    AnalysisState.RealPart[i] =
        squared ? static_cast<float>(((d * d) / 128.0L - 128.0L) / n)
                : static_cast<float>((d / 128.0L) / n);
    AnalysisState.ImagPart[i] = 0.0f;
  }
  NoteArraysWritten();
}

using fake::StatusOf;

}  // namespace spectrum_test
