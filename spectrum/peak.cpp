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
// Magnitudes are kept in natural order, each beside the two values it is the magnitude of.
// FindPeak computes those of its band; MagnitudeAt takes a kept one only when the values at
// the bin's position still have those bits, so whatever wrote the arrays since, the result is
// the magnitude of what they hold.
#include "spectrum/peak.h"

#include <immintrin.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/analysis_state.h"
#include "core/numeric.h"
#include "spectrum/array_index.h"
#include "spectrum/fft.h"
#include "spectrum/fft_kernels.h"
#include "spectrum/fft_tables.h"

namespace {
KeptMagnitudes kept;
}  // namespace
const KeptMagnitudes& kept_magnitudes = kept;

namespace {

constexpr int64_t kMidpointMargin = 4;
constexpr uint64_t kLargeBits = std::bit_cast<uint64_t>(0x1p127);

int64_t fallbacks = 0;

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
  ++fallbacks;
  const long double im_l = im;
  const long double re_l = re;
  return static_cast<float>(std::sqrt(im_l * im_l + re_l * re_l));
}

KeptMagnitudes& cache = kept;

// Near a midpoint, or outside the normal floats (the root is never negative, so the signed
// comparisons are the unsigned ones); a zero root needs nothing.
__attribute__((target("avx2"), always_inline)) inline __m256i RedoLanes(__m256d root) {
  const __m256i margin_low = _mm256_set1_epi64x(static_cast<int64_t>(kFloatMidpointBits) -
                                                kMidpointMargin - 1);
  const __m256i margin_high = _mm256_set1_epi64x(static_cast<int64_t>(kFloatMidpointBits) +
                                                 kMidpointMargin + 1);
  const __m256i low_mask = _mm256_set1_epi64x(static_cast<int64_t>(kFloatMidpointMask));
  const __m256i smallest = _mm256_set1_epi64x(static_cast<int64_t>(kSmallestNormalFloatBits) - 1);
  const __m256i largest_normal = _mm256_set1_epi64x(static_cast<int64_t>(kLargeBits) - 1);
  const __m256i bits = _mm256_castpd_si256(root);
  const __m256i low = _mm256_and_si256(bits, low_mask);
  const __m256i near = _mm256_and_si256(_mm256_cmpgt_epi64(low, margin_low),
                                        _mm256_cmpgt_epi64(margin_high, low));
  const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi64(smallest, bits),
                                          _mm256_cmpgt_epi64(bits, largest_normal));
  const __m256i zero = _mm256_cmpeq_epi64(bits, _mm256_setzero_si256());
  return _mm256_andnot_si256(zero, _mm256_or_si256(near, outside));
}

// The values at the positions of bins k..k + 3.
__attribute__((always_inline)) inline __m128 Gather(const float* values, const int16_t* position,
                                                    int32_t k) {
  return _mm_setr_ps(values[position[k]], values[position[k + 1]], values[position[k + 2]],
                     values[position[k + 3]]);
}

// The values of bins first..last, read at their positions, into the cache beside their
// magnitudes, eight bins per step.
__attribute__((target("avx2,fma"))) void FillAvx2(int32_t first, int32_t last) {
  const float* re = AnalysisState.RealPart.data();
  const float* im = AnalysisState.ImagPart.data();
  const int16_t* position = cache.position.data();
  int32_t k = first;
  // Eight bins per step in two halves of four, with one test for both.
  for (; k + 8 <= last + 1; k += 8) {
    const __m128 re_low = Gather(re, position, k);
    const __m128 re_high = Gather(re, position, k + 4);
    const __m128 im_low = Gather(im, position, k);
    const __m128 im_high = Gather(im, position, k + 4);
    _mm_storeu_ps(cache.re.data() + k, re_low);
    _mm_storeu_ps(cache.re.data() + k + 4, re_high);
    _mm_storeu_ps(cache.im.data() + k, im_low);
    _mm_storeu_ps(cache.im.data() + k + 4, im_high);
    const __m256d r_low = _mm256_cvtps_pd(re_low);
    const __m256d i_low = _mm256_cvtps_pd(im_low);
    const __m256d r_high = _mm256_cvtps_pd(re_high);
    const __m256d i_high = _mm256_cvtps_pd(im_high);
    const __m256d root_low = _mm256_sqrt_pd(_mm256_fmadd_pd(i_low, i_low, _mm256_mul_pd(r_low, r_low)));
    const __m256d root_high =
        _mm256_sqrt_pd(_mm256_fmadd_pd(i_high, i_high, _mm256_mul_pd(r_high, r_high)));
    const __m256i redo = _mm256_or_si256(RedoLanes(root_low), RedoLanes(root_high));
    _mm_storeu_ps(cache.magnitude.data() + k, _mm256_cvtpd_ps(root_low));
    _mm_storeu_ps(cache.magnitude.data() + k + 4, _mm256_cvtpd_ps(root_high));
    if (!_mm256_testz_si256(redo, redo)) [[unlikely]] {
      for (int32_t j = k; j < k + 8; ++j) cache.magnitude[j] = Magnitude(cache.re[j], cache.im[j]);
    }
  }
  for (; k <= last; ++k) {
    cache.re[k] = re[position[k]];
    cache.im[k] = im[position[k]];
    cache.magnitude[k] = Magnitude(cache.re[k], cache.im[k]);
  }
}

// The magnitudes of bins first..last (inside the size's positions) into the cache.
void FillCache(const FftTables& tables, int32_t first, int32_t last) {
  if (cache.num_samples != tables.num_samples || cache.num_stages != tables.num_stages) {
    cache.position = tables.reversed;
    cache.count = static_cast<uint32_t>(tables.reversed_count);
    cache.num_samples = tables.num_samples;
    cache.num_stages = tables.num_stages;
  }
  if (Avx2FmaAvailable()) {
    FillAvx2(first, last);
    return;
  }
  for (int32_t k = first; k <= last; ++k) {
    const int32_t p = cache.position[k];
    cache.re[k] = AnalysisState.RealPart[p];
    cache.im[k] = AnalysisState.ImagPart[p];
    cache.magnitude[k] = Magnitude(cache.re[k], cache.im[k]);
  }
}

// The largest magnitude of first..last that is no NaN, at least 0.0.
__attribute__((target("avx2"))) float LargestAvx2(int32_t first, int32_t last) {
  __m256 largest = _mm256_setzero_ps();
  int32_t k = first;
  // With a NaN in its first operand max_ps gives the second: NaNs are passed over.
  for (; k + 8 <= last + 1; k += 8) {
    largest = _mm256_max_ps(_mm256_loadu_ps(cache.magnitude.data() + k), largest);
  }
  const __m128 half = _mm_max_ps(_mm256_castps256_ps128(largest), _mm256_extractf128_ps(largest, 1));
  alignas(16) float four[4];
  _mm_store_ps(four, half);
  float result = 0.0f;
  for (float v : four) result = v > result ? v : result;
  for (; k <= last; ++k) result = cache.magnitude[k] > result ? cache.magnitude[k] : result;
  return result;
}

float Largest(int32_t first, int32_t last) {
  if (Avx2Available()) return LargestAvx2(first, last);
  float result = 0.0f;
  for (int32_t k = first; k <= last; ++k) {
    result = cache.magnitude[k] > result ? cache.magnitude[k] : result;
  }
  return result;
}

// The first bin from `first` on whose kept magnitude is `value`; a bin of the band holds it.
__attribute__((target("avx2"))) int32_t FirstHoldingAvx2(int32_t first, float value) {
  const __m256 wanted = _mm256_set1_ps(value);
  int32_t k = first;
  // The magnitudes past the band (and the padding past the arrays) are read but never reached
  // before the bin that holds the value.
  for (;; k += 8) {
    const int mask = _mm256_movemask_ps(
        _mm256_cmp_ps(_mm256_loadu_ps(cache.magnitude.data() + k), wanted, _CMP_EQ_OQ));
    if (mask != 0) return k + std::countr_zero(static_cast<unsigned>(mask));
  }
}

int32_t FirstHolding(int32_t first, float value) {
  if (Avx2Available()) return FirstHoldingAvx2(first, value);
  int32_t k = first;
  while (cache.magnitude[k] != value) ++k;
  return k;
}

}  // namespace

float MagnitudeOf(float re, float im) { return Magnitude(re, im); }

int64_t MagnitudeFallbacksForTests() { return fallbacks; }

void MagnitudeAtFromArrays(int16_t k) {
  // The bin's position: from the size's table where it has one, else as BitReverse says.
  const FftTables& tables = FftTablesFor();
  const int16_t p = (k >= 0 && k < tables.reversed_count) ? tables.reversed[k] : BitReverse(k);
  const int32_t index = CheckedIndex(p);
  AnalysisState.BinMagnitude =
      Magnitude(AnalysisState.RealPart[index], AnalysisState.ImagPart[index]);
}

void FindPeak() {
  AnalysisRecord& st = AnalysisState;
  st.PeakMagnitude = 0.0f;
  const int32_t first = st.MinBin;
  const int32_t last = st.MaxBin;
  if (first > last) return;
  const FftTables& tables = FftTablesFor();
  if (!tables.reversed_inside || first < 0 || last >= tables.reversed_count) {
    // Bins without a position of their own (or none inside the arrays): one at a time.
    for (int32_t k = first; k <= last; ++k) {
      MagnitudeAt(static_cast<int16_t>(k));
      if (st.BinMagnitude > st.PeakMagnitude) {
        st.PeakMagnitude = st.BinMagnitude;
        st.PeakBin = static_cast<int16_t>(k);
      }
    }
    return;
  }
  FillCache(tables, first, last);
  // The lowest bin of the largest magnitude, as a strict comparison bin by bin would find it.
  const float largest = Largest(first, last);
  if (largest > 0.0f) {
    const int32_t k = FirstHolding(first, largest);
    st.PeakMagnitude = largest;
    st.PeakBin = static_cast<int16_t>(k);
  }
  st.BinMagnitude = cache.magnitude[last];
}
