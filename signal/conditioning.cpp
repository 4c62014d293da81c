// SPDX-License-Identifier: MIT
#include "signal/conditioning.h"

#include <cstddef>
#include <cstdint>

#include "run/analysis_state.h"
#include "run/numeric.h"
#include "run/run_error.h"

void ConditionSamples() {
  AnalysisRecord& st = AnalysisState;
  const int16_t n = st.NumSamples;

  // Every index is checked before anything is read or written, so that a setting beyond the
  // offered values ends the run with the arrays as they were.
  if (n > kArraySize) RunError(kErrorRange);
  int16_t idx = st.OffsetSamples;
  for (int16_t i = 0; i < n; ++i) {
    if (idx < 0 || idx >= kSampleBufferSize) RunError(kErrorRange);
    idx = Wrap16(idx + st.DataSkips);
  }

  idx = st.OffsetSamples;
  for (int16_t i = 0; i < n; ++i) {
    const int16_t d = Wrap16(st.SampleBuffer[static_cast<std::size_t>(idx)] - 128);
    if (st.FftKind == 0) {
      st.RealPart[static_cast<std::size_t>(i)] =
          static_cast<float>((Wrap16(d * d) / 128.0L - 128.0L) / n);
    } else {
      st.RealPart[static_cast<std::size_t>(i)] = static_cast<float>((d / 128.0L) / n);
    }
    st.ImagPart[static_cast<std::size_t>(i)] = 0.0f;
    idx = Wrap16(idx + st.DataSkips);
  }
}
