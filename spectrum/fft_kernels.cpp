// SPDX-License-Identifier: MIT
// Why double arithmetic gives the 80-bit results here.
//
// The 80-bit evaluation of xr := c * Rm - s * Im forms both products exactly (24 x 24 bits
// fit in 64), rounds their difference x once to 64 bits (y64) and then to float: F(y64).
// In double the products are exact too (48 bits <= 53; their exponents, down to 2^-298 and
// up to 2^256, are far inside double's range), the difference is rounded once to 53 bits
// (y53) and then to float: F(y53).
//
// F is constant on each open interval between two adjacent midpoints of the float grid (the
// overflow threshold FLT_MAX + ulp/2 counting as a midpoint). Every such midpoint M has 25
// significant bits, so it is a double and a long double. Both roundings are monotonic and
// leave M fixed, so x < M gives y53 <= M and y64 <= M, and x > M gives both >= M. Suppose y53
// is no midpoint, lying strictly between the midpoints M1 < M2. Then x lies strictly between
// them as well, so y64 is in [M1, M2]. If y64 were M1, M1 would be the long double nearest
// x; the doubles being long doubles, it would then be the nearest double too (a tie would
// need two adjacent long doubles that are both doubles, which never happens for doubles of
// normal range), so y53 = M1, against the assumption. The same holds for M2. So y64 lies
// strictly between M1 and M2 and F(y64) = F(y53). Only a y53 that is exactly a midpoint can
// disagree: that operation is redone in long double.
//
// A double y in a binade 2^e with e >= -126 is a float midpoint exactly when its 29 low
// fraction bits are 1 followed by 28 zeros. Below 2^-126 (float subnormals) the pattern
// differs: any nonzero |y| there is suspect as well. Zero needs nothing (x = 0 is exact in
// both, with the same sign rules). A suspect y that is the exact difference (its rounding
// error, found exactly by Knuth's TwoSum, is zero) is also y64, so F(y) is right: with the
// few significant bits of conditioned samples that is the common case, and only an inexact
// suspect is redone in long double.
//
// The sums and differences tr +- xr of two floats are done in float: rounding a sum of two
// p-bit numbers first to q >= 2p + 2 bits and then to p bits gives the correctly rounded sum
// (Figueroa, 1995); 64 >= 50, so the 80-bit evaluation gives exactly the float sum.
#include "spectrum/fft_kernels.h"

#include <immintrin.h>

#include <bit>
#include <cstdint>

namespace {

constexpr uint64_t kTieMask = (uint64_t{1} << 29) - 1;
constexpr uint64_t kTieBits = uint64_t{1} << 28;
constexpr uint64_t kAbsMask = ~(uint64_t{1} << 63);
// Bits of 2^-126 as a double: the smallest normal float.
const uint64_t kSmallestNormalBits = std::bit_cast<uint64_t>(0x1p-126);

// Whether float(y) could differ from the float of the 80-bit result: y is a float midpoint,
// or nonzero below the normal floats.
bool Suspect(double y) {
  const uint64_t bits = std::bit_cast<uint64_t>(y);
  if ((bits & kTieMask) == kTieBits) return true;
  const uint64_t magnitude = bits & kAbsMask;
  return magnitude != 0 && magnitude < kSmallestNormalBits;
}

// The rounding error of y = a + b, exactly (TwoSum; no order of magnitudes needed).
double SumError(double a, double b, double y) {
  const double b_part = y - a;
  return (a - (y - b_part)) + (b - b_part);
}

float DifferenceOfProducts(float a, float b, float c, float d) {  // a * b - c * d
  const double ab = static_cast<double>(a) * b;
  const double minus_cd = -(static_cast<double>(c) * d);
  const double y = ab + minus_cd;
  if (!Suspect(y) || SumError(ab, minus_cd, y) == 0.0) return static_cast<float>(y);
  return static_cast<float>(static_cast<long double>(a) * b - static_cast<long double>(c) * d);
}

float SumOfProducts(float a, float b, float c, float d) {  // a * b + c * d
  const double ab = static_cast<double>(a) * b;
  const double cd = static_cast<double>(c) * d;
  const double y = ab + cd;
  if (!Suspect(y) || SumError(ab, cd, y) == 0.0) return static_cast<float>(y);
  return static_cast<float>(static_cast<long double>(a) * b + static_cast<long double>(c) * d);
}

inline void Butterfly(float* re, float* im, int32_t j, int32_t m, float c, float s) {
  const float xr = DifferenceOfProducts(c, re[m], s, im[m]);
  const float xi = SumOfProducts(c, im[m], s, re[m]);
  const float tr = re[j];
  const float ti = im[j];
  re[j] = tr + xr;
  im[j] = ti + xi;
  re[m] = tr - xr;
  im[m] = ti - xi;
}

}  // namespace

float RotatedRe(float c, float s, float re, float im) { return DifferenceOfProducts(c, re, s, im); }
float RotatedIm(float c, float s, float re, float im) { return SumOfProducts(c, im, s, re); }

void RunStagePortable(float* re, float* im, int32_t span, int32_t groups, const float* cos,
                      const float* sin) {
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t k = 2 * g * span;
    for (int32_t j = k; j < k + span; ++j) Butterfly(re, im, j, j + span, cos[g], sin[g]);
  }
}

namespace {

// Suspect() of four doubles at once, as lane masks.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i SuspectLanes(__m256d y) {
  const __m256i bits = _mm256_castpd_si256(y);
  const __m256i tie = _mm256_cmpeq_epi64(
      _mm256_and_si256(bits, _mm256_set1_epi64x(static_cast<int64_t>(kTieMask))),
      _mm256_set1_epi64x(static_cast<int64_t>(kTieBits)));
  const __m256i magnitude =
      _mm256_and_si256(bits, _mm256_set1_epi64x(static_cast<int64_t>(kAbsMask)));
  // Magnitudes are below 2^63, so the signed comparison is the unsigned one.
  const __m256i small =
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<int64_t>(kSmallestNormalBits)), magnitude);
  const __m256i zero = _mm256_cmpeq_epi64(magnitude, _mm256_setzero_si256());
  return _mm256_or_si256(tie, _mm256_andnot_si256(zero, small));
}

// Lanes of y = a + b that are suspect and inexact: only those need the long double path.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) bool AnyNeedsExtended(__m256d a, __m256d b, __m256d y) {
  const __m256i suspect = SuspectLanes(y);
  if (_mm256_testz_si256(suspect, suspect)) return false;
  const __m256d b_part = _mm256_sub_pd(y, a);
  const __m256d error = _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(y, b_part)),
                                      _mm256_sub_pd(b, b_part));
  const __m256i inexact =
      _mm256_castpd_si256(_mm256_cmp_pd(error, _mm256_setzero_pd(), _CMP_NEQ_UQ));
  const __m256i flag = _mm256_and_si256(suspect, inexact);
  return !_mm256_testz_si256(flag, flag);
}

// Four butterflies at once: tr/ti the upper inputs, rm/im the lower, c/s their twiddles.
// False, with nothing written, when a lane needs the long double path.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) bool Butterflies4(__m128 tr, __m128 ti, __m128 rm4, __m128 im4,
                                                  __m256d c, __m256d s, __m128 out[4]) {
  const __m256d rm = _mm256_cvtps_pd(rm4);
  const __m256d imm = _mm256_cvtps_pd(im4);
  const __m256d crm = _mm256_mul_pd(c, rm);
  // Negated by its sign bit: 0 - x would turn -0 into +0.
  const __m256d minus_sim = _mm256_xor_pd(_mm256_mul_pd(s, imm), _mm256_set1_pd(-0.0));
  const __m256d cim = _mm256_mul_pd(c, imm);
  const __m256d srm = _mm256_mul_pd(s, rm);
  const __m256d xr = _mm256_add_pd(crm, minus_sim);
  const __m256d xi = _mm256_add_pd(cim, srm);
  if (AnyNeedsExtended(crm, minus_sim, xr) || AnyNeedsExtended(cim, srm, xi)) return false;
  const __m128 xrf = _mm256_cvtpd_ps(xr);
  const __m128 xif = _mm256_cvtpd_ps(xi);
  out[0] = _mm_add_ps(tr, xrf);  // re[j]
  out[1] = _mm_add_ps(ti, xif);  // im[j]
  out[2] = _mm_sub_ps(tr, xrf);  // re[m]
  out[3] = _mm_sub_ps(ti, xif);  // im[m]
  return true;
}

// Span >= 4: four consecutive butterflies of one group share its twiddle.
__attribute__((target("avx2"))) void WideStage(float* re, float* im, int32_t span,
                                               int32_t groups, const float* cos,
                                               const float* sin) {
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t k = 2 * g * span;
    const __m256d c = _mm256_set1_pd(cos[g]);
    const __m256d s = _mm256_set1_pd(sin[g]);
    int32_t j = k;
    for (; j + 4 <= k + span; j += 4) {
      const int32_t m = j + span;
      __m128 out[4];
      if (Butterflies4(_mm_loadu_ps(re + j), _mm_loadu_ps(im + j), _mm_loadu_ps(re + m),
                       _mm_loadu_ps(im + m), c, s, out)) {
        _mm_storeu_ps(re + j, out[0]);
        _mm_storeu_ps(im + j, out[1]);
        _mm_storeu_ps(re + m, out[2]);
        _mm_storeu_ps(im + m, out[3]);
      } else {
        for (int32_t i = 0; i < 4; ++i) Butterfly(re, im, j + i, m + i, cos[g], sin[g]);
      }
    }
    for (; j < k + span; ++j) Butterfly(re, im, j, j + span, cos[g], sin[g]);
  }
}

// Span 2: groups g and g + 1 lie in re[4g..4g+7] as j j m m j j m m.
__attribute__((target("avx2"))) void Span2Stage(float* re, float* im, int32_t groups,
                                                const float* cos, const float* sin) {
  int32_t g = 0;
  for (; g + 2 <= groups; g += 2) {
    const int32_t base = 4 * g;
    const __m128 re_lo = _mm_loadu_ps(re + base);
    const __m128 re_hi = _mm_loadu_ps(re + base + 4);
    const __m128 im_lo = _mm_loadu_ps(im + base);
    const __m128 im_hi = _mm_loadu_ps(im + base + 4);
    const __m128 c2 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(cos + g)));
    const __m128 s2 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(sin + g)));
    const __m256d c = _mm256_cvtps_pd(_mm_unpacklo_ps(c2, c2));
    const __m256d s = _mm256_cvtps_pd(_mm_unpacklo_ps(s2, s2));
    __m128 out[4];
    if (Butterflies4(_mm_shuffle_ps(re_lo, re_hi, _MM_SHUFFLE(1, 0, 1, 0)),
                     _mm_shuffle_ps(im_lo, im_hi, _MM_SHUFFLE(1, 0, 1, 0)),
                     _mm_shuffle_ps(re_lo, re_hi, _MM_SHUFFLE(3, 2, 3, 2)),
                     _mm_shuffle_ps(im_lo, im_hi, _MM_SHUFFLE(3, 2, 3, 2)), c, s, out)) {
      _mm_storeu_ps(re + base, _mm_shuffle_ps(out[0], out[2], _MM_SHUFFLE(1, 0, 1, 0)));
      _mm_storeu_ps(re + base + 4, _mm_shuffle_ps(out[0], out[2], _MM_SHUFFLE(3, 2, 3, 2)));
      _mm_storeu_ps(im + base, _mm_shuffle_ps(out[1], out[3], _MM_SHUFFLE(1, 0, 1, 0)));
      _mm_storeu_ps(im + base + 4, _mm_shuffle_ps(out[1], out[3], _MM_SHUFFLE(3, 2, 3, 2)));
    } else {
      RunStagePortable(re + base, im + base, 2, 1, cos + g, sin + g);
      RunStagePortable(re + base + 4, im + base + 4, 2, 1, cos + g + 1, sin + g + 1);
    }
  }
  if (g < groups) RunStagePortable(re + 4 * g, im + 4 * g, 2, groups - g, cos + g, sin + g);
}

// Span 1: groups g..g+3 lie in re[2g..2g+7] as j m j m j m j m.
__attribute__((target("avx2"))) void Span1Stage(float* re, float* im, int32_t groups,
                                                const float* cos, const float* sin) {
  int32_t g = 0;
  for (; g + 4 <= groups; g += 4) {
    const int32_t base = 2 * g;
    const __m128 re_lo = _mm_loadu_ps(re + base);
    const __m128 re_hi = _mm_loadu_ps(re + base + 4);
    const __m128 im_lo = _mm_loadu_ps(im + base);
    const __m128 im_hi = _mm_loadu_ps(im + base + 4);
    const __m256d c = _mm256_cvtps_pd(_mm_loadu_ps(cos + g));
    const __m256d s = _mm256_cvtps_pd(_mm_loadu_ps(sin + g));
    __m128 out[4];
    if (Butterflies4(_mm_shuffle_ps(re_lo, re_hi, _MM_SHUFFLE(2, 0, 2, 0)),
                     _mm_shuffle_ps(im_lo, im_hi, _MM_SHUFFLE(2, 0, 2, 0)),
                     _mm_shuffle_ps(re_lo, re_hi, _MM_SHUFFLE(3, 1, 3, 1)),
                     _mm_shuffle_ps(im_lo, im_hi, _MM_SHUFFLE(3, 1, 3, 1)), c, s, out)) {
      _mm_storeu_ps(re + base, _mm_unpacklo_ps(out[0], out[2]));
      _mm_storeu_ps(re + base + 4, _mm_unpackhi_ps(out[0], out[2]));
      _mm_storeu_ps(im + base, _mm_unpacklo_ps(out[1], out[3]));
      _mm_storeu_ps(im + base + 4, _mm_unpackhi_ps(out[1], out[3]));
    } else {
      RunStagePortable(re + base, im + base, 1, 4, cos + g, sin + g);
    }
  }
  if (g < groups) RunStagePortable(re + 2 * g, im + 2 * g, 1, groups - g, cos + g, sin + g);
}

}  // namespace

__attribute__((target("avx2"))) void RunStageAvx2(float* re, float* im, int32_t span,
                                                  int32_t groups, const float* cos,
                                                  const float* sin) {
  if (span == 1) {
    Span1Stage(re, im, groups, cos, sin);
  } else if (span == 2) {
    Span2Stage(re, im, groups, cos, sin);
  } else if (span == 3) {
    RunStagePortable(re, im, span, groups, cos, sin);
  } else {
    WideStage(re, im, span, groups, cos, sin);
  }
}

bool Avx2Available() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

void RunStage(float* re, float* im, int32_t span, int32_t groups, const float* cos,
              const float* sin) {
  if (Avx2Available()) {
    RunStageAvx2(re, im, span, groups, cos, sin);
  } else {
    RunStagePortable(re, im, span, groups, cos, sin);
  }
}
