// SPDX-License-Identifier: MIT
#include <cmath>

#include "core/analysis_state.h"
#include "core/numeric.h"
#include "spectrum/fft.h"
#include "spectrum/array_index.h"
#include "spectrum/fft_progress.h"
#include "tests/testing/spectrum_testing.h"

void ComputeFftReference() {
  WriteTransformArrays([](float* re, float* im) {
    auto Re = [re](int32_t index) -> float& { return re[CheckedIndex(index)]; };
    auto Im = [im](int32_t index) -> float& { return im[CheckedIndex(index)]; };
    const int16_t n = AnalysisState.NumSamples;
    const int16_t stages = AnalysisState.NumStages;
    int16_t span = Shr16(n);
    int16_t groups = 1;
    // N = 0 never comes with a stage to run (its stage count fails first).
    const float w = n != 0 ? static_cast<float>(2.0L * kPi / n) : 0.0f;

    StartProgressLine();
    for (int32_t stage = 1; stage <= stages; ++stage) {
      WriteProgress(stage, stages);
      int16_t k = 0;
      int16_t k_end = span;
      // A span of 0 runs no butterflies (its quotient would be 0 / 0).
      const int16_t repeats = span > 0 ? groups : 0;
      for (int32_t g = 0; g < repeats; ++g) {
        const int32_t q = TruncToInt(static_cast<long double>(k) / static_cast<long double>(span));
        const int16_t p = BitReverse(Store16(q));
        const long double angle = static_cast<long double>(p) * static_cast<long double>(w);
        const float c = static_cast<float>(std::cos(angle));
        const float s = static_cast<float>(-std::sin(angle));
        for (int16_t j = k; j < k_end; j = Wrap16(j + 1)) {
          const int16_t m = Wrap16(j + span);
          const float tr = Re(j);
          const float ti = Im(j);
          const float xr = static_cast<float>(static_cast<long double>(c) * Re(m) -
                                              static_cast<long double>(s) * Im(m));
          const float xi = static_cast<float>(static_cast<long double>(c) * Im(m) +
                                              static_cast<long double>(s) * Re(m));
          Re(j) = static_cast<float>(static_cast<long double>(tr) + xr);
          Im(j) = static_cast<float>(static_cast<long double>(ti) + xi);
          Re(m) = static_cast<float>(static_cast<long double>(tr) - xr);
          Im(m) = static_cast<float>(static_cast<long double>(ti) - xi);
        }
        k = Wrap16(k + 2 * span);
        k_end = Wrap16(k_end + 2 * span);
      }
      span = Shr16(span);
      groups = Wrap16(groups * 2);
    }
  });
}

void MagnitudeAtReference(int16_t k) {
  const int16_t p = BitReverse(k);
  const long double im = AnalysisState.ImagPart[CheckedIndex(p)];
  const long double re = AnalysisState.RealPart[CheckedIndex(p)];
  AnalysisState.BinMagnitude = static_cast<float>(std::sqrt(im * im + re * re));
}
