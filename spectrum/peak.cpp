// SPDX-License-Identifier: MIT
// The magnitude in double, with the same bits as the 80-bit evaluation.
//
// The 80-bit evaluation gives r64 = F64(sqrt(F64(i^2 + r^2))), then float(r64). In double the
// squares are exact (48 bits), the sum and the root are rounded once each, so r53 = t (1 + d)
// with |d| <= 1.5 * 2^-53 for the true root t, and r64 = t (1 + d') with |d'| <= 1.5 * 2^-64:
// they differ by less than 1.6 units in the last place of r53. Float rounding changes its
// result only at the midpoints between floats (25-bit numbers, doubles themselves); when r53
// is at least 4 double units from the nearest midpoint (its 29 low fraction bits at least 4
// from 2^28), r64 lies strictly on the same side of every midpoint and both round to the same
// float. Closer than that, or below the normal floats (where the midpoints lie elsewhere), the
// 80-bit evaluation itself is done: that is about one bin in 2^26.
#include "spectrum/peak.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/analysis_state.h"
#include "spectrum/fft.h"
#include "spectrum/fft_common.h"
#include "spectrum/fft_tables.h"

namespace {

constexpr int64_t kMidpointMargin = 4;
const uint64_t kSmallestNormalBits = std::bit_cast<uint64_t>(0x1p-126);
const uint64_t kLargeBits = std::bit_cast<uint64_t>(0x1p127);

float Magnitude(float re, float im) {
  const double sum = static_cast<double>(im) * im + static_cast<double>(re) * re;
  const double root = std::sqrt(sum);
  const uint64_t bits = std::bit_cast<uint64_t>(root);
  const int64_t from_midpoint =
      static_cast<int64_t>(bits & ((uint64_t{1} << 29) - 1)) - (int64_t{1} << 28);
  const bool normal = bits >= kSmallestNormalBits && bits < kLargeBits;
  if (bits == 0 || (normal && (from_midpoint > kMidpointMargin ||
                               from_midpoint < -kMidpointMargin))) {
    return static_cast<float>(root);
  }
  const long double im_l = im;
  const long double re_l = re;
  return static_cast<float>(std::sqrt(im_l * im_l + re_l * re_l));
}

}  // namespace

float MagnitudeOf(float re, float im) { return Magnitude(re, im); }

void MagnitudeAt(int16_t k) {
  // The bin's position: from the size's table where it has one, else as BitReverse says.
  const FftTables& tables = FftTablesFor();
  const int16_t p = (k >= 0 && k < tables.ReversedCount) ? tables.Reversed[k] : BitReverse(k);
  const int32_t index = CheckedIndex(p);
  AnalysisState.BinMagnitude =
      Magnitude(AnalysisState.RealPart[index], AnalysisState.ImagPart[index]);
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
