// SPDX-License-Identifier: MIT
#include "signal/conditioning.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/analysis_state.h"
#include "core/numeric.h"
#include "core/run_error.h"

namespace {

// A sample's stored value depends only on its byte, N and the kind, so the 256 values are
// evaluated once per (N, kind), each with the very expression of the per-sample evaluation:
// the same bits, without two extended-precision divisions per sample.
struct ValueTable {
  std::array<float, 256> value;
  int16_t n = 0;  // 0: not built yet (N < 1 never builds)
  bool squared = false;
};

const std::array<float, 256>& ValuesFor(int16_t n, bool squared) {
  static ValueTable table;
  if (table.n != n || table.squared != squared) {
    for (int32_t b = 0; b < 256; ++b) {
      const int16_t d = Wrap16(b - 128);
      table.value[static_cast<std::size_t>(b)] =
          squared ? static_cast<float>((Wrap16(d * d) / 128.0L - 128.0L) / n)
                  : static_cast<float>((d / 128.0L) / n);
    }
    table.n = n;
    table.squared = squared;
  }
  return table.value;
}

}  // namespace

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
  if (n < 1) return;

  const std::array<float, 256>& values = ValuesFor(n, st.FftKind == 0);
  idx = st.OffsetSamples;
  for (int16_t i = 0; i < n; ++i) {
    st.RealPart[static_cast<std::size_t>(i)] =
        values[st.SampleBuffer[static_cast<std::size_t>(idx)]];
    st.ImagPart[static_cast<std::size_t>(i)] = 0.0f;
    idx = Wrap16(idx + st.DataSkips);
  }
}
