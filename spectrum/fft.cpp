// SPDX-License-Identifier: MIT
#include "spectrum/fft.h"

#include <algorithm>
#include <cmath>

#include "core/analysis_state.h"
#include "core/cpu_path.h"
#include "core/numeric.h"
#include "spectrum/array_index.h"
#include "spectrum/fft_fast.h"
#include "spectrum/fft_progress.h"
#include "spectrum/fft_kernels.h"
#include "spectrum/fft_tables.h"
#include "spectrum/slow_ways.h"

int32_t BitReverse(int32_t bin) {
  if (WidePass()) {
    // The same steps in 32 bits, where nothing wraps.
    int32_t r = 0;
    int32_t n = AnalysisState.NumSamples;
    for (int32_t j = 1; j <= AnalysisState.NumStages; ++j) {
      n /= 2;
      if (bin >= n) {
        r += int32_t{1} << (j - 1);
        bin -= n;
      }
    }
    return r;
  }
  int16_t k = Wrap16(bin);
  int16_t r = 0;
  int16_t n = Wrap16(AnalysisState.NumSamples);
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

namespace {

// Out-of-place room for the fast path: the input stays untouched until its last three stages.
alignas(32) float scratch_re[kWideSamplesHigh];
alignas(32) float scratch_im[kWideSamplesHigh];

// Stages first..last of the record's arrays re/im in place with the kernels that test every
// lane, each after its progress text when asked; stage `first` has the given span and groups.
// A pass of the system's sizes halves and doubles them in 16 bits, a wide pass in 32.
void RunStages(float* re, float* im, int32_t first, int32_t last, int32_t stages, int32_t span,
               int32_t groups, const FftTables& tables, bool write_progress) {
  const bool wide = WidePass();
  for (int32_t stage = first; stage <= last; ++stage) {
    if (write_progress) WriteProgress(stage, stages);
    // A span of 0 (sizes that are not powers of two, in their last stage) runs no
    // butterflies: its quotient k / span would be 0 / 0.
    if (span > 0 && groups > 0) {
      // The stage's indices rise from 0 to groups * 2 * span - 1; the highest is checked
      // before any access of the stage.
      CheckedIndex(groups * 2 * span - 1);
      RunStage(re, im, span, groups, tables.cos.data(), tables.sin.data());
    }
    span = wide ? span / 2 : Shr16(static_cast<int16_t>(span));
    groups = wide ? groups * 2 : Wrap16(groups * 2);
  }
}

// The AVX2 kernels with FMA, and the AVX-512 ones.
constexpr WideKernels kAvx2WideKernels = {CpuPath::kAvx2Fma, FastFirstStage, FastWideStage,
                                          FastLastThreeStages};
constexpr WideKernels kAvx512WideKernels = {CpuPath::kAvx512, FastFirstStage512, FastWideStage512,
                                            FastLastThreeStages512};

}  // namespace

// A power of two from 64 to 4096, or to 65536 in a wide pass: every index is inside the
// arrays. Stage 1 goes from the input into the scratch arrays and the last three from there
// back, so that the input is still there when the underflow flag asks for the stages to be
// redone.
bool ComputeFftFast(float* re, float* im, int32_t n, int32_t stages, const FftTables& tables,
                    const WideKernels& wide) {
  const int32_t most_stages = WidePass() ? 16 : 12;
  const bool applies = Avx2FmaAvailable() && CurrentCpuPath() >= wide.needs && stages >= 6 &&
                       stages <= most_stages && n == (1 << stages) && tables.cos[0] == 1.0f &&
                       tables.sin[0] == 0.0f && std::signbit(tables.sin[0]);
  if (!applies) return false;
  const float* cos = tables.cos.data();
  const float* sin = tables.sin.data();
  ClearUnderflowFlag();
  WriteProgress(1, stages);
  wide.first_stage(re, im, scratch_re, scratch_im, n / 2);
  int32_t span = n / 4;
  int32_t groups = 2;
  for (int32_t stage = 2; stage <= stages - 3; ++stage) {
    WriteProgress(stage, stages);
    (span >= 16 ? wide.wide_stage : FastWideStage)(scratch_re, scratch_im, span, groups, cos, sin);
    span /= 2;
    groups *= 2;
  }
  if (UnderflowFlagSet()) {
    NoteSlowWay(SlowWay::kRedoneTransform);
    RunStages(re, im, 1, stages - 3, stages, n / 2, 1, tables, false);
    RunStages(re, im, stages - 2, stages, stages, 4, n / 8, tables, true);
    return true;
  }
  // The three texts stand before the three stages run together; a break pending at one of
  // them ends the run there, as it would between the stages.
  for (int32_t stage = stages - 2; stage <= stages; ++stage) WriteProgress(stage, stages);
  wide.last_three(scratch_re, scratch_im, re, im, n, tables);
  if (UnderflowFlagSet()) {
    NoteSlowWay(SlowWay::kRedoneLastStages);
    std::copy_n(scratch_re, n, re);
    std::copy_n(scratch_im, n, im);
    RunStages(re, im, stages - 2, stages, stages, 4, n / 8, tables, false);
  }
  return true;
}

void ComputeFft() {
  const int32_t n = AnalysisState.NumSamples;
  const int16_t stages = AnalysisState.NumStages;
  const FftTables& tables = FftTablesFor();
  StartProgressLine();
  WriteTransformArrays([&](float* re, float* im) {
    const WideKernels& wide = Avx512Available() ? kAvx512WideKernels : kAvx2WideKernels;
    if (!ComputeFftFast(re, im, n, stages, tables, wide)) {
      RunStages(re, im, 1, stages, stages,
                WidePass() ? n / 2 : Shr16(static_cast<int16_t>(n)), 1, tables, true);
    }
  });
}
