// SPDX-License-Identifier: MIT
#include "spectrum/peak.h"

#include <cmath>

#include "run/analysis_state.h"
#include "spectrum/fft.h"
#include "spectrum/fft_common.h"
#include "spectrum/fft_tables.h"

void MagnitudeAt(int16_t k) {
  // The bin's position: from the size's table where it has one, else as BitReverse says.
  const FftTables& tables = FftTablesFor();
  const int16_t p = (k >= 0 && k < tables.ReversedCount) ? tables.Reversed[k] : BitReverse(k);
  const long double im = AnalysisState.ImagPart[CheckedIndex(p)];
  const long double re = AnalysisState.RealPart[CheckedIndex(p)];
  AnalysisState.BinMagnitude = static_cast<float>(std::sqrt(im * im + re * re));
}

void FindPeak() {
  AnalysisState.PeakMagnitude = 0.0f;
  const int16_t last = AnalysisState.MaxBin;
  for (int32_t k = AnalysisState.MinBin; k <= last; ++k) {
    MagnitudeAt(static_cast<int16_t>(k));
    if (AnalysisState.BinMagnitude > AnalysisState.PeakMagnitude) {
      AnalysisState.PeakMagnitude = AnalysisState.BinMagnitude;
      AnalysisState.PeakBin = static_cast<int16_t>(k);
    }
  }
}
