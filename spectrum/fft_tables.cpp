// SPDX-License-Identifier: MIT
#include "spectrum/fft_tables.h"

#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "spectrum/fft.h"

namespace {

// Groups of the largest stage whose indices stay inside the arrays; no twiddle beyond it is
// ever asked for (a stage past the arrays fails before its butterflies).
int32_t GroupsUsed(int16_t n, int16_t stages) {
  int16_t span = Shr16(n);
  int16_t groups = 1;
  int32_t used = 0;
  for (int32_t stage = 1; stage <= stages && span > 0 && groups > 0; ++stage) {
    if (static_cast<int32_t>(groups) * 2 * span > kArraySize) break;
    used = groups;
    span = Shr16(span);
    groups = Wrap16(groups * 2);
  }
  return used;
}

}  // namespace

const FftTables& FftTablesFor() {
  static FftTables tables;
  const int16_t n = AnalysisState.NumSamples;
  const int16_t stages = AnalysisState.NumStages;
  if (tables.built && tables.num_samples == n && tables.num_stages == stages) return tables;

  const int32_t used = GroupsUsed(n, stages);
  if (used > 0) {
    const float w = static_cast<float>(2.0L * kPi / n);
    for (int32_t g = 0; g < used; ++g) {
      const int16_t p = BitReverse(static_cast<int16_t>(2 * g));
      const long double angle = static_cast<long double>(p) * static_cast<long double>(w);
      tables.cos[g] = static_cast<float>(std::cos(angle));
      tables.sin[g] = static_cast<float>(-std::sin(angle));
    }
  }
  if (n >= 64 && n <= 4096 && (n & (n - 1)) == 0 && used == n / 2) {
    ArrangeLastStageTwiddles(tables, n);
  }
  tables.reversed_count = std::clamp<int32_t>(n, 0, kArraySize);
  for (int32_t k = 0; k < tables.reversed_count; ++k) {
    tables.reversed[k] = BitReverse(static_cast<int16_t>(k));
  }
  tables.reversed_inside = std::all_of(
      tables.reversed.begin(), tables.reversed.begin() + tables.reversed_count,
      [](int16_t p) { return p >= 0 && p < kArraySize; });

  tables.num_samples = n;
  tables.num_stages = stages;
  tables.built = true;
  return tables;
}

void ArrangeLastStageTwiddles(FftTables& tables, int32_t n) {
  for (int32_t b = 0; b < n / 8; ++b) {
    for (int32_t h = 0; h < 2; ++h) {
      tables.span2_cos[h][b] = tables.cos[2 * b + h];
      tables.span2_sin[h][b] = tables.sin[2 * b + h];
    }
    for (int32_t h = 0; h < 4; ++h) {
      tables.span1_cos[h][b] = tables.cos[4 * b + h];
      tables.span1_sin[h][b] = tables.sin[4 * b + h];
    }
  }
}
