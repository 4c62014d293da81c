// SPDX-License-Identifier: MIT
#include "spectrum/fft.h"

#include <cstdio>

#include "platform/console.h"
#include "core/numeric.h"
#include "spectrum/fft_common.h"
#include "spectrum/fft_kernels.h"
#include "spectrum/fft_tables.h"

int16_t BitReverse(int16_t k) {
  int16_t r = 0;
  int16_t n = AnalysisState.NumSamples;
  for (int32_t j = 1; j <= AnalysisState.NumStages; ++j) {
    n = Shr16(n);
    if (k >= n) {
      // 2^(j-1) as a 16-bit value; only sizes far beyond the arrays reach j > 16.
      const int32_t bit = j <= 16 ? (1 << (j - 1)) : 0;
      r = Wrap16(r + bit);
      k = Wrap16(k - n);
    }
  }
  return r;
}

void StartProgressLine() {
  ConsoleWrite("\n");
  ConsoleRememberCursor();
}

void WriteProgress(int32_t stage, int16_t stages) {
  const int32_t percent = RoundToInt(100.0L * (stage / static_cast<long double>(stages)));
  ConsoleClearToEol();
  ConsoleMoveToRemembered();
  char text[32];
  std::snprintf(text, sizeof text, "FFT %d%% Complete", percent);
  ConsoleWrite(text);
}

void ComputeFft() {
  const int16_t n = AnalysisState.NumSamples;
  const int16_t stages = AnalysisState.NumStages;
  const FftTables& tables = FftTablesFor();
  float* re = AnalysisState.RealPart.data();
  float* im = AnalysisState.ImagPart.data();

  int16_t span = Shr16(n);
  int16_t groups = 1;
  StartProgressLine();
  for (int32_t stage = 1; stage <= stages; ++stage) {
    WriteProgress(stage, stages);
    // A span of 0 (sizes that are not powers of two, in their last stage) runs no
    // butterflies: its quotient k / span would be 0 / 0.
    if (span > 0 && groups > 0) {
      // The stage's indices rise from 0 to groups * 2 * span - 1; the highest is checked
      // before any access of the stage.
      CheckedIndex(static_cast<int32_t>(groups) * 2 * span - 1);
      RunStage(re, im, span, groups, tables.Cos.data(), tables.Sin.data());
    }
    span = Shr16(span);
    groups = Wrap16(groups * 2);
  }
}
