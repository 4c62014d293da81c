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
// 80-bit evaluation itself is done: that is about one bin in 2^26. The vector form adds the
// squares with one FMA, which rounds the same exact sum once. The argument needs the
// environment of PrepareFloatEnvironment (core/numeric.h).
//
// FindPeak computes the magnitudes of its band once, into natural order, and keeps them with
// the arrays' version; BandMagnitudes hands them to the plot and the export while the arrays,
// the size and the band stand as they were, and computes them afresh otherwise.
#include "spectrum/peak.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/analysis_state.h"
#include "core/cpu_path.h"
#include "core/numeric.h"
#include "signal/window.h"
#include "spectrum/array_index.h"
#include "spectrum/fft.h"
#include "spectrum/fft_tables.h"
#include "spectrum/magnitude.h"
#include "spectrum/slow_ways.h"

namespace {

// Every 16-bit bin number has a place, and so has every bin 0..N/2 of a wide pass (a band cut
// to the range): bin k at magnitude[k + kBinOffset].
constexpr int32_t kBinOffset = 32768;

// The magnitudes of a band, as MagnitudeAt gives them, of the arrays as they stood at a version.
struct KeptMagnitudes {
  int32_t num_samples = 0;  // of this size
  int16_t num_stages = 0;
  bool wide = false;        // of a wide pass
  WindowKind window = WindowKind::kRect;  // divided by this window's gain
  uint64_t version = 0;  // TransformArray::Version() when they were computed
  int32_t first = 0;     // bins first..last are kept
  int32_t last = -1;     // below first: none
  // The vector reads of the peak search may pass the last bin by up to 7.
  alignas(32) std::array<float, 2 * kBinOffset + 8> magnitude{};
  // A band of 32-bit bins beyond those places (a wide pass: the range's top rounded to whole
  // hertz lies up to half a hertz, T / 2 bins, past bin N/2): kept here instead.
  std::vector<float> beyond;
  float* bin_zero = magnitude.data() + kBinOffset;
};
KeptMagnitudes kept;

// Where bin 0 is kept.
float* KeptBinZero() { return kept.bin_zero; }

// Room for bins first..last (and the reads past them): the places of the 16-bit bins, or as
// many as the band needs.
void MakeRoom(int32_t first, int32_t last) {
  if (first >= -kBinOffset && last < kBinOffset) {
    kept.bin_zero = kept.magnitude.data() + kBinOffset;
    return;
  }
  const int64_t below = std::max<int64_t>(0, -static_cast<int64_t>(first));
  kept.beyond.assign(static_cast<size_t>(below + std::max(last, 0) + 1 + 8), 0.0f);
  kept.bin_zero = kept.beyond.data() + below;
}

constexpr int64_t kMidpointMargin = kMagnitudeMidpointMargin;
constexpr uint64_t kLargeBits = kMagnitudeLargeBits;

}  // namespace

float Magnitude(float re, float im) {
  const double sum = static_cast<double>(im) * im + static_cast<double>(re) * re;
  const double root = std::sqrt(sum);
  const uint64_t bits = std::bit_cast<uint64_t>(root);
  const int64_t from_midpoint = FloatMidpointDistance(bits);
  const bool normal = bits >= kSmallestNormalFloatBits && bits < kLargeBits;
  if (bits == 0 || (normal && (from_midpoint > kMidpointMargin ||
                               from_midpoint < -kMidpointMargin))) {
    return static_cast<float>(root);
  }
  NoteSlowWay(SlowWay::kLongDoubleMagnitude);
  const long double im_l = im;
  const long double re_l = re;
  return static_cast<float>(std::sqrt(im_l * im_l + re_l * re_l));
}

namespace {

// The magnitude of the value at position p of the arrays (inside them).
float MagnitudeAtPosition(int32_t p) {
  return Magnitude(AnalysisState.RealPart[p], AnalysisState.ImagPart[p]);
}

// sqrt(i^2 + r^2) of four lanes, the sum rounded once (the squares are exact).
SPECAN_AVX2_FMA SPECAN_INLINE __m256d RootOfSquares(__m256d r, __m256d i) {
  return _mm256_sqrt_pd(_mm256_fmadd_pd(i, i, _mm256_mul_pd(r, r)));
}

// Whether a lane of two vectors of roots is near a midpoint or outside the normal floats; a
// zero root needs nothing. The roots are never negative, and the tests read 32-bit halves: the
// 29 bits of the midpoint test are in the low half, and the bounds of the normal floats
// (2^-126 and 2^127, as doubles) have zero low halves, so the high half decides the range;
// only a zero root has a high half of 0 (a nonzero one is at least 2^-149).
SPECAN_AVX2 SPECAN_INLINE __m256i RedoLanes(__m256d a, __m256d b) {
  constexpr uint32_t kLowestNormalHigh = static_cast<uint32_t>(kSmallestNormalFloatBits >> 32);
  constexpr uint32_t kNormalHighSpan = static_cast<uint32_t>(kLargeBits >> 32) - kLowestNormalHigh;
  const __m256 fa = _mm256_castpd_ps(a);
  const __m256 fb = _mm256_castpd_ps(b);
  const __m256i low = _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256i high = _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
  // |FloatMidpointDistance| <= margin: the low 29 bits, less the midpoint less the margin, are
  // 0..2 margin as unsigned numbers.
  const __m256i from_near = _mm256_sub_epi32(
      _mm256_and_si256(low, _mm256_set1_epi32(static_cast<int32_t>(kFloatMidpointMask))),
      _mm256_set1_epi32(static_cast<int32_t>(kFloatMidpointBits - kMidpointMargin)));
  const __m256i near_span = _mm256_set1_epi32(2 * kMidpointMargin);
  const __m256i near = _mm256_cmpeq_epi32(_mm256_min_epu32(from_near, near_span), from_near);
  // Outside: the high half, less that of 2^-126, is at least the span up to 2^127.
  const __m256i from_lowest =
      _mm256_sub_epi32(high, _mm256_set1_epi32(static_cast<int32_t>(kLowestNormalHigh)));
  const __m256i normal_span = _mm256_set1_epi32(static_cast<int32_t>(kNormalHighSpan));
  const __m256i outside = _mm256_cmpeq_epi32(_mm256_max_epu32(from_lowest, normal_span), from_lowest);
  const __m256i zero = _mm256_cmpeq_epi32(high, _mm256_setzero_si256());
  return _mm256_andnot_si256(zero, _mm256_or_si256(near, outside));
}

SPECAN_AVX2 SPECAN_INLINE bool AnyRedo(__m256d a, __m256d b) {
  const __m256i redo = RedoLanes(a, b);
  return !_mm256_testz_si256(redo, redo);
}

// The values at the positions of bins k..k + 3.
SPECAN_INLINE __m128 Gather(const float* values, const int32_t* position, int32_t k) {
  return _mm_setr_ps(values[position[k]], values[position[k + 1]], values[position[k + 2]],
                     values[position[k + 3]]);
}

// The magnitudes of bins first..last, from the values at their positions, eight bins per step
// in two halves of four, with one test for both.
SPECAN_AVX2_FMA void FillAvx2(float* magnitude, const int32_t* position, int32_t first,
                              int32_t last) {
  const float* re = AnalysisState.RealPart.data();
  const float* im = AnalysisState.ImagPart.data();
  int32_t k = first;
  for (; k + 8 <= last + 1; k += 8) {
    const __m256d r_low = _mm256_cvtps_pd(Gather(re, position, k));
    const __m256d i_low = _mm256_cvtps_pd(Gather(im, position, k));
    const __m256d r_high = _mm256_cvtps_pd(Gather(re, position, k + 4));
    const __m256d i_high = _mm256_cvtps_pd(Gather(im, position, k + 4));
    const __m256d root_low = RootOfSquares(r_low, i_low);
    const __m256d root_high = RootOfSquares(r_high, i_high);
    _mm_storeu_ps(magnitude + k, _mm256_cvtpd_ps(root_low));
    _mm_storeu_ps(magnitude + k + 4, _mm256_cvtpd_ps(root_high));
    if (AnyRedo(root_low, root_high)) [[unlikely]] {
      for (int32_t j = k; j < k + 8; ++j) magnitude[j] = MagnitudeAtPosition(position[j]);
    }
  }
  for (; k <= last; ++k) magnitude[k] = MagnitudeAtPosition(position[k]);
}

// Bins 0..N/2 - 1 of a power of two N >= 64, without gathers. With N = 2^b, bin
// k = t N/8 + 8 m + i (t, i < 8) lies at position rev3(i) N/8 + rev(m) 8 + rev3(t): for one m,
// row i holds 8 contiguous values (t in the order of rev3(t)), and column c of the 8 rows is
// bins t N/8 + 8 m + 0..7, t = rev3(c), in natural order. Bins below N/2 have t < 4, that is
// the even columns. The transpose is taken only as far as those need: each 128-bit half of the
// shuffled vectors is four of them.
SPECAN_AVX2_FMA void FillLowHalfAvx2(float* magnitude, const int32_t* position, int32_t n) {
  const float* re = AnalysisState.RealPart.data();
  const float* im = AnalysisState.ImagPart.data();
  const int32_t eighth = n / 8;
  // The 128-bit halves in the order the shuffles leave them: (t, first i) of each.
  struct Half {
    int32_t t;
    int32_t i;
  };
  int32_t row_offset[8];  // rev3(i) N/8
  for (int32_t i = 0; i < 8; ++i) row_offset[i] = position[i];
  for (int32_t m = 0; m < n / 64; ++m) {
    const int32_t row_start = position[8 * m];
    __m256 even[2][4];  // [re, im][c0 rows 0-3 | c4 rows 0-3, c0 rows 4-7 | c4 .., c2 .., c2 ..]
    _Pragma("GCC unroll 2") for (int32_t part = 0; part < 2; ++part) {
      const float* values = (part == 0 ? re : im) + row_start;
      __m256 row[8];
      _Pragma("GCC unroll 8") for (int32_t i = 0; i < 8; ++i) {
        row[i] = _mm256_loadu_ps(values + row_offset[i]);
      }
      __m256 lo[4], hi[4];  // rows 2j, 2j + 1 interleaved: columns 0, 1 | 4, 5 and 2, 3 | 6, 7
      _Pragma("GCC unroll 4") for (int32_t j = 0; j < 4; ++j) {
        lo[j] = _mm256_unpacklo_ps(row[2 * j], row[2 * j + 1]);
        hi[j] = _mm256_unpackhi_ps(row[2 * j], row[2 * j + 1]);
      }
      constexpr int kFirstPairs = _MM_SHUFFLE(1, 0, 1, 0);
      even[part][0] = _mm256_shuffle_ps(lo[0], lo[1], kFirstPairs);  // c0 | c4, rows 0-3
      even[part][1] = _mm256_shuffle_ps(lo[2], lo[3], kFirstPairs);  // c0 | c4, rows 4-7
      even[part][2] = _mm256_shuffle_ps(hi[0], hi[1], kFirstPairs);  // c2 | c6, rows 0-3
      even[part][3] = _mm256_shuffle_ps(hi[2], hi[3], kFirstPairs);  // c2 | c6, rows 4-7
    }
    // Columns 0, 4, 2, 6 are t = 0, 1, 2, 3.
    constexpr Half kHalves[4][2] = {{{0, 0}, {1, 0}}, {{0, 4}, {1, 4}}, {{2, 0}, {3, 0}}, {{2, 4}, {3, 4}}};
    __m256i redo = _mm256_setzero_si256();
    _Pragma("GCC unroll 4") for (int32_t v = 0; v < 4; ++v) {
      const __m256d r_low = _mm256_cvtps_pd(_mm256_castps256_ps128(even[0][v]));
      const __m256d i_low = _mm256_cvtps_pd(_mm256_castps256_ps128(even[1][v]));
      const __m256d r_high = _mm256_cvtps_pd(_mm256_extractf128_ps(even[0][v], 1));
      const __m256d i_high = _mm256_cvtps_pd(_mm256_extractf128_ps(even[1][v], 1));
      const __m256d root_low = RootOfSquares(r_low, i_low);
      const __m256d root_high = RootOfSquares(r_high, i_high);
      _mm_storeu_ps(magnitude + kHalves[v][0].t * eighth + 8 * m + kHalves[v][0].i,
                    _mm256_cvtpd_ps(root_low));
      _mm_storeu_ps(magnitude + kHalves[v][1].t * eighth + 8 * m + kHalves[v][1].i,
                    _mm256_cvtpd_ps(root_high));
      redo = _mm256_or_si256(redo, RedoLanes(root_low, root_high));
    }
    if (!_mm256_testz_si256(redo, redo)) [[unlikely]] {
      // The tile's 32 bins one at a time.
      for (int32_t t = 0; t < 4; ++t) {
        for (int32_t k = t * eighth + 8 * m; k < t * eighth + 8 * m + 8; ++k) {
          magnitude[k] = MagnitudeAtPosition(position[k]);
        }
      }
    }
  }
}

// The magnitudes of bins first..last (inside the size's positions) at their places in
// `magnitude` (bin 0 at magnitude[0]). A band inside 0..N/2 of at least N/8 bins, on a size
// that has the tiles, takes all of bins 0..N/2 - 1 from them (and bin N/2 on its own): a sweep
// of them all costs less than gathering a quarter of them. Any other band gathers the values
// of its bins.
void FillFromPositions(float* magnitude, const FftTables& tables, int32_t first, int32_t last) {
  const int32_t* position = tables.reversed.data();
  const int32_t n = tables.num_samples;
  const bool low_half = Avx2FmaAvailable() && n >= 64 && n <= kWideSamplesHigh &&
                        n == (1 << tables.num_stages) && last <= n / 2 && last - first + 1 >= n / 8;
  if (low_half) {
    if (Avx512Available()) {
      FillLowHalf512(magnitude, AnalysisState.RealPart.data(), AnalysisState.ImagPart.data(),
                     position, n);
    } else {
      FillLowHalfAvx2(magnitude, position, n);
    }
    if (last == n / 2) magnitude[last] = MagnitudeAtPosition(position[last]);
  } else if (Avx2FmaAvailable()) {
    FillAvx2(magnitude, position, first, last);
  } else {
    for (int32_t k = first; k <= last; ++k) magnitude[k] = MagnitudeAtPosition(position[k]);
  }
}

// A magnitude divided by the window's coherent gain in 80 bits, stored as a float; the
// rectangular window's gain is 1 and divides nothing.
float ByGain(float magnitude, float gain) {
  return static_cast<float>(static_cast<long double>(magnitude) / gain);
}

// The position MagnitudeAt reads for bin k, checked to be inside the arrays.
int32_t PositionOf(const FftTables& tables, int32_t k) {
  const int32_t bin = tables.wide ? k : static_cast<int16_t>(k);
  return CheckedIndex((k >= 0 && k < tables.reversed_count) ? tables.reversed[k] : BitReverse(bin));
}

// The magnitudes of bins first..last (first <= last) computed and kept for the arrays as they
// stand now. Bins without a position of their own in the tables (below 0, from the table's end
// on), or all of them when some position lies outside the arrays, one at a time in order: the
// first bin whose position is outside ends the run there, as MagnitudeAt would.
void Keep(int32_t first, int32_t last) {
  const FftTables& tables = FftTablesFor();
  MakeRoom(first, last);
  float* magnitude = KeptBinZero();
  kept.last = -1;
  kept.first = 0;
  const int32_t inside_first = std::max(first, 0);
  const int32_t inside_last = std::min(last, tables.reversed_count - 1);
  if (!tables.reversed_inside || inside_first > inside_last) {
    for (int32_t k = first; k <= last; ++k) {
      magnitude[k] = MagnitudeAtPosition(PositionOf(tables, k));
    }
  } else {
    for (int32_t k = first; k < inside_first; ++k) {
      magnitude[k] = MagnitudeAtPosition(PositionOf(tables, k));
    }
    FillFromPositions(magnitude, tables, inside_first, inside_last);
    for (int32_t k = inside_last + 1; k <= last; ++k) {
      magnitude[k] = MagnitudeAtPosition(PositionOf(tables, k));
    }
  }
  const WindowKind window = AnalysisState.Window;
  if (window != WindowKind::kRect) {
    const float gain = WindowCoherentGain(window, tables.num_samples);
    for (int32_t k = first; k <= last; ++k) magnitude[k] = ByGain(magnitude[k], gain);
  }
  kept.window = window;
  kept.num_samples = tables.num_samples;
  kept.num_stages = tables.num_stages;
  kept.wide = tables.wide;
  kept.version = TransformArray::Version();
  kept.first = first;
  kept.last = last;
}

// Whether bins first..last are kept, of the arrays as they stand and of this size.
bool Kept(int32_t first, int32_t last) {
  return kept.version == TransformArray::Version() &&
         kept.num_samples == AnalysisState.NumSamples &&
         kept.num_stages == AnalysisState.NumStages && kept.wide == WidePass() &&
         kept.window == AnalysisState.Window &&
         kept.first <= first && last <= kept.last;
}

// The largest kept magnitude of first..last that is no NaN, at least 0.0.
SPECAN_AVX2 float LargestAvx2(const float* magnitude, int32_t first, int32_t last) {
  __m256 largest = _mm256_setzero_ps();
  int32_t k = first;
  // With a NaN in its first operand max_ps gives the second: NaNs are passed over. Four
  // maxima side by side, so that the loop waits on no single chain of them; none of them ever
  // holds a NaN, and the largest of non-NaN values does not depend on the order taken.
  __m256 part[4] = {largest, largest, largest, largest};
  for (; k + 32 <= last + 1; k += 32) {
    _Pragma("GCC unroll 4") for (int32_t i = 0; i < 4; ++i) {
      part[i] = _mm256_max_ps(_mm256_loadu_ps(magnitude + k + 8 * i), part[i]);
    }
  }
  largest = _mm256_max_ps(_mm256_max_ps(part[0], part[1]), _mm256_max_ps(part[2], part[3]));
  for (; k + 8 <= last + 1; k += 8) {
    largest = _mm256_max_ps(_mm256_loadu_ps(magnitude + k), largest);
  }
  const __m128 half = _mm_max_ps(_mm256_castps256_ps128(largest), _mm256_extractf128_ps(largest, 1));
  alignas(16) float four[4];
  _mm_store_ps(four, half);
  float result = 0.0f;
  for (float v : four) result = v > result ? v : result;
  for (; k <= last; ++k) result = magnitude[k] > result ? magnitude[k] : result;
  return result;
}

float Largest(const float* magnitude, int32_t first, int32_t last) {
  if (Avx2Available()) return LargestAvx2(magnitude, first, last);
  float result = 0.0f;
  for (int32_t k = first; k <= last; ++k) result = magnitude[k] > result ? magnitude[k] : result;
  return result;
}

// The first bin from `first` on whose kept magnitude is `value`; a bin of the band holds it.
SPECAN_AVX2 int32_t FirstHoldingAvx2(const float* magnitude, int32_t first, float value) {
  const __m256 wanted = _mm256_set1_ps(value);
  // The magnitudes past the band (and the padding past the bins) are read but never reached
  // before the bin that holds the value.
  for (int32_t k = first;; k += 8) {
    const int mask =
        _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(magnitude + k), wanted, _CMP_EQ_OQ));
    if (mask != 0) return k + std::countr_zero(static_cast<unsigned>(mask));
  }
}

int32_t FirstHolding(const float* magnitude, int32_t first, float value) {
  if (Avx2Available()) return FirstHoldingAvx2(magnitude, first, value);
  int32_t k = first;
  while (magnitude[k] != value) ++k;
  return k;
}

}  // namespace

void MagnitudeAt(int32_t k) {
  const FftTables& tables = FftTablesFor();
  float magnitude = MagnitudeAtPosition(PositionOf(tables, k));
  if (AnalysisState.Window != WindowKind::kRect)
    magnitude = ByGain(magnitude, WindowCoherentGain(AnalysisState.Window, tables.num_samples));
  AnalysisState.BinMagnitude = magnitude;
}

void FindPeak() {
  AnalysisRecord& st = AnalysisState;
  st.PeakMagnitude = 0.0f;
  const int32_t first = st.MinBin;
  const int32_t last = st.MaxBin;
  if (first > last) return;
  Keep(first, last);
  const float* magnitude = KeptBinZero();
  // The lowest bin of the largest magnitude, as a strict comparison bin by bin would find it.
  const float largest = Largest(magnitude, first, last);
  if (largest > 0.0f) {
    st.PeakMagnitude = largest;
    st.PeakBin = FirstHolding(magnitude, first, largest);
  }
  st.BinMagnitude = magnitude[last];
}

std::span<const float> BandMagnitudes() {
  const int32_t first = AnalysisState.MinBin;
  const int32_t last = AnalysisState.MaxBin;
  if (first > last) return {};
  if (!Kept(first, last)) Keep(first, last);
  return {KeptBinZero() + first, static_cast<std::size_t>(last - first + 1)};
}
