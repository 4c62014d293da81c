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
// A double y from 2^-126 on is a float midpoint exactly when its 29 low fraction bits are 1
// followed by 28 zeros (core/numeric.h). Below 2^-126 (float subnormals) the pattern
// differs: any nonzero |y| there is suspect as well. Zero needs nothing (x = 0 is exact in
// both, with the same sign rules). A suspect y that is the exact difference (its rounding
// error, found exactly by Knuth's TwoSum, is zero) is also y64, so F(y) is right: with the
// few significant bits of conditioned samples that is the common case, and only an inexact
// suspect is redone in long double.
//
// The sums and differences tr +- xr of two floats are done in float: rounding a sum of two
// p-bit numbers first to q >= 2p + 2 bits and then to p bits gives the correctly rounded sum
// (Figueroa, 1995); 64 >= 50, so the 80-bit evaluation gives exactly the float sum.
//
// All of this holds in the environment that PrepareFloatEnvironment (core/numeric.h) sets at
// start-up: SSE rounding to nearest with subnormal results and operands kept (no
// flush-to-zero, no denormals-are-zero), the x87 unit rounding to nearest at 64-bit precision.
// Inputs are finite and their transform stays finite (conditioned samples are at most 1 in
// magnitude, so no sum exceeds N); NaN payloads are outside the argument.
#include "spectrum/fft_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "core/cpu_path.h"
#include "core/numeric.h"
#include "spectrum/slow_ways.h"

namespace {

constexpr uint64_t kAbsMask = ~(uint64_t{1} << 63);

// Whether float(y) could differ from the float of the 80-bit result: y is a float midpoint,
// or nonzero below the normal floats.
bool Suspect(double y) {
  const uint64_t bits = std::bit_cast<uint64_t>(y);
  if (FloatMidpointDistance(bits) == 0) return true;
  const uint64_t magnitude = bits & kAbsMask;
  return magnitude != 0 && magnitude < kSmallestNormalFloatBits;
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

// RunStage in portable scalar code.
void RunStagePortable(float* re, float* im, int32_t span, int32_t groups, const float* cos,
                      const float* sin) {
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t k = 2 * g * span;
    for (int32_t j = k; j < k + span; ++j) Butterfly(re, im, j, j + span, cos[g], sin[g]);
  }
}

// Suspect() of four doubles at once, as lane masks.
SPECAN_AVX2 SPECAN_INLINE __m256i SuspectLanes(__m256d y) {
  const __m256i bits = _mm256_castpd_si256(y);
  const __m256i tie = _mm256_cmpeq_epi64(
      _mm256_and_si256(bits, _mm256_set1_epi64x(static_cast<int64_t>(kFloatMidpointMask))),
      _mm256_set1_epi64x(static_cast<int64_t>(kFloatMidpointBits)));
  const __m256i magnitude =
      _mm256_and_si256(bits, _mm256_set1_epi64x(static_cast<int64_t>(kAbsMask)));
  // Magnitudes are below 2^63, so the signed comparison is the unsigned one.
  const __m256i small =
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<int64_t>(kSmallestNormalFloatBits)), magnitude);
  const __m256i zero = _mm256_cmpeq_epi64(magnitude, _mm256_setzero_si256());
  return _mm256_or_si256(tie, _mm256_andnot_si256(zero, small));
}

// Lanes of y = a + b that are suspect and inexact: only those need the long double path.
SPECAN_AVX2 SPECAN_INLINE bool AnyNeedsExtended(__m256d a, __m256d b, __m256d y) {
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
SPECAN_AVX2 SPECAN_INLINE bool Butterflies4(__m128 tr, __m128 ti, __m128 rm4, __m128 im4,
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

// Span >= 3: four consecutive butterflies of one group share its twiddle; a span that is no
// multiple of 4 (3, or sizes that are not powers of two) finishes each group one at a time.
SPECAN_AVX2 void WideStage(float* re, float* im, int32_t span, int32_t groups, const float* cos,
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
SPECAN_AVX2 void Span2Stage(float* re, float* im, int32_t groups, const float* cos,
                            const float* sin) {
  int32_t g = 0;
  for (; g + 2 <= groups; g += 2) {
    const int32_t base = 4 * g;
    const __m128 re_lo = _mm_loadu_ps(re + base);
    const __m128 re_hi = _mm_loadu_ps(re + base + 4);
    const __m128 im_lo = _mm_loadu_ps(im + base);
    const __m128 im_hi = _mm_loadu_ps(im + base + 4);
    // Two floats into the low half (__m128i may alias anything).
    const __m128 c2 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cos + g)));
    const __m128 s2 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sin + g)));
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
SPECAN_AVX2 void Span1Stage(float* re, float* im, int32_t groups, const float* cos,
                            const float* sin) {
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

// RunStage in AVX2.
SPECAN_AVX2 void RunStageAvx2(float* re, float* im, int32_t span, int32_t groups,
                              const float* cos, const float* sin) {
  if (span == 1) {
    Span1Stage(re, im, groups, cos, sin);
  } else if (span == 2) {
    Span2Stage(re, im, groups, cos, sin);
  } else {
    WideStage(re, im, span, groups, cos, sin);
  }
}

}  // namespace

void ExactButterflies(float* re, float* im, int32_t span, int32_t count, float c, float s) {
  for (int32_t j = 0; j < count; ++j) Butterfly(re, im, j, j + span, c, s);
}

void RunStage(float* re, float* im, int32_t span, int32_t groups, const float* cos,
              const float* sin) {
  if (Avx2Available()) {
    RunStageAvx2(re, im, span, groups, cos, sin);
  } else {
    RunStagePortable(re, im, span, groups, cos, sin);
  }
}

// The fast path of power-of-two sizes, AVX2 with FMA. Against the kernels above it changes
// how the same double results are reached and tested, never which results are taken:
//
// - c re - s im is one FMA of c, re and the product s im: both products are exact in double
//   (see above), so the fused operation rounds the same exact difference once, as the multiply
//   and the subtraction do, signed zeros included (an exact zero takes its sign by the rules
//   of the addition in both). The same for c im + s re.
// - Group 0 of every stage has c = 1 and s = -0 (angle 0), so c re - s im and c im + s re are
//   exact in float: that group runs in float with no test.
// - A block of eight butterflies tests its four double vectors for float midpoints with one
//   branch; a flagged block is checked for exactness lane by lane in vector form (TwoSum, as
//   above) and goes to the scalar 80-bit path only if a lane really needs it.
// - In group 1 of a stage a lane whose lower input has a zero part (re or im) is left out of
//   that test: both rotations are then a single product, exact in double, so the double result
//   is the exact one, as the 80-bit one is. In a transform of real samples every lower input of
//   group 1 has a zero imaginary part, and their few-bit products look like midpoints often
//   enough to cost more than the test.
// - Below the normal floats the midpoint pattern does not apply. Rather than test every lane,
//   the caller runs these stages with the SSE underflow flag cleared and reads it afterwards:
//   converting a double below 2^-126 to float raises it whenever the result is inexact, and a
//   conversion that is exact is no midpoint (and one that rounds up to 2^-126 without raising
//   it lies strictly above the midpoint 2^-126 - 2^-150, which has 24 significant bits and so
//   counts as tiny whether tininess is detected before or after rounding). Products and
//   sums in double cannot underflow (nonzero products are at least 2^-298), and a float sum
//   below 2^-126 is exact (a multiple of 2^-149), so the flag rises only on such conversions.
//   When it is set, the caller redoes the stages with the kernels above.
namespace {

constexpr uint32_t kUnderflowFlag = 1u << 4;  // MXCSR UE

SPECAN_AVX2_FMA SPECAN_INLINE __m256d Widen(const float* p) {
  return _mm256_cvtps_pd(_mm_loadu_ps(p));  // converted straight from memory
}

// The midpoint test of four vectors of doubles at once: the 29 bits it reads are all in the
// low 32-bit half of a lane, so the low halves of two vectors are taken together.
SPECAN_AVX2_FMA SPECAN_INLINE __m256i MidpointLanes(__m256d a, __m256d b, __m256d c,
                                                    __m256d d) {
  const __m256i mask = _mm256_set1_epi32(static_cast<int32_t>(kFloatMidpointMask));
  const __m256i tie = _mm256_set1_epi32(static_cast<int32_t>(kFloatMidpointBits));
  const __m256i ab = _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castpd_ps(a), _mm256_castpd_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256i cd = _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castpd_ps(c), _mm256_castpd_ps(d), _MM_SHUFFLE(2, 0, 2, 0)));
  return _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_and_si256(ab, mask), tie),
                         _mm256_cmpeq_epi32(_mm256_and_si256(cd, mask), tie));
}

// The rotated lower inputs of four butterflies, each rounded once to double.
SPECAN_AVX2_FMA SPECAN_INLINE void Rotate(__m256d c, __m256d s, __m256d rm, __m256d imm,
                                          __m256d& xr, __m256d& xi) {
  xr = _mm256_fmsub_pd(c, rm, _mm256_mul_pd(s, imm));
  xi = _mm256_fmadd_pd(c, imm, _mm256_mul_pd(s, rm));
}

// Whether the four rotations need no long double (a flagged lane is an exact result).
SPECAN_AVX2_FMA SPECAN_INLINE bool RotationsExact(__m256d c, __m256d s, __m256d rm, __m256d imm,
                                                  __m256d xr, __m256d xi) {
  const __m256d minus_sim = _mm256_xor_pd(_mm256_mul_pd(s, imm), _mm256_set1_pd(-0.0));
  return !AnyNeedsExtended(_mm256_mul_pd(c, rm), minus_sim, xr) &&
         !AnyNeedsExtended(_mm256_mul_pd(c, imm), _mm256_mul_pd(s, rm), xi);
}

SPECAN_AVX2_FMA SPECAN_INLINE __m256 Narrow(__m256d lo, __m256d hi) {
  return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
}

// Group 0 of a stage (c = 1, s = -0) from src to dst, eight butterflies at a time.
SPECAN_AVX2_FMA void GroupZero(const float* src_re, const float* src_im, float* re, float* im,
                               int32_t span) {
  const __m256 c = _mm256_set1_ps(1.0f);
  const __m256 s = _mm256_set1_ps(-0.0f);
  for (int32_t j = 0; j < span; j += 8) {
    const int32_t m = j + span;
    const __m256 rm = _mm256_loadu_ps(src_re + m);
    const __m256 imm = _mm256_loadu_ps(src_im + m);
    const __m256 xr = _mm256_sub_ps(_mm256_mul_ps(c, rm), _mm256_mul_ps(s, imm));
    const __m256 xi = _mm256_add_ps(_mm256_mul_ps(c, imm), _mm256_mul_ps(s, rm));
    const __m256 tr = _mm256_loadu_ps(src_re + j);
    const __m256 ti = _mm256_loadu_ps(src_im + j);
    _mm256_storeu_ps(re + j, _mm256_add_ps(tr, xr));
    _mm256_storeu_ps(im + j, _mm256_add_ps(ti, xi));
    _mm256_storeu_ps(re + m, _mm256_sub_ps(tr, xr));
    _mm256_storeu_ps(im + m, _mm256_sub_ps(ti, xi));
  }
}

SPECAN_AVX2_FMA SPECAN_INLINE __m256d Broadcast(const float* p) {
  return _mm256_cvtps_pd(_mm_broadcast_ss(p));
}

}  // namespace

void ClearUnderflowFlag() {
  asm volatile("" ::: "memory");
  _mm_setcsr(_mm_getcsr() & ~kUnderflowFlag);
  asm volatile("" ::: "memory");
}

bool UnderflowFlagSet() {
  asm volatile("" ::: "memory");
  return (_mm_getcsr() & kUnderflowFlag) != 0;
}

namespace {

// A block of eight butterflies (j, j + span) with a midpoint lane: worked out again from memory,
// kept out of line so that the common way holds nothing in registers for it.
SPECAN_AVX2_FMA SPECAN_NOINLINE void FlaggedBlock(float* re, float* im, int32_t span, float cf,
                                                  float sf) {
  const __m256d c = _mm256_set1_pd(cf);
  const __m256d s = _mm256_set1_pd(sf);
  bool exact = true;
  __m128 xr[2], xi[2];
  for (int32_t h = 0; h < 2; ++h) {
    const __m256d rm = Widen(re + span + 4 * h);
    const __m256d imm = Widen(im + span + 4 * h);
    __m256d xr_d, xi_d;
    Rotate(c, s, rm, imm, xr_d, xi_d);
    exact = exact && RotationsExact(c, s, rm, imm, xr_d, xi_d);
    xr[h] = _mm256_cvtpd_ps(xr_d);
    xi[h] = _mm256_cvtpd_ps(xi_d);
  }
  if (!exact) {
    NoteSlowWay(SlowWay::kScalarBlock);
    ExactButterflies(re, im, span, 8, cf, sf);
    return;
  }
  NoteSlowWay(SlowWay::kExactFlaggedBlock);
  for (int32_t h = 0; h < 2; ++h) {
    const __m128 tr = _mm_loadu_ps(re + 4 * h);
    const __m128 ti = _mm_loadu_ps(im + 4 * h);
    _mm_storeu_ps(re + 4 * h, _mm_add_ps(tr, xr[h]));
    _mm_storeu_ps(im + 4 * h, _mm_add_ps(ti, xi[h]));
    _mm_storeu_ps(re + span + 4 * h, _mm_sub_ps(tr, xr[h]));
    _mm_storeu_ps(im + span + 4 * h, _mm_sub_ps(ti, xi[h]));
  }
}

}  // namespace

SPECAN_AVX2_FMA void FastFirstStage(const float* src_re, const float* src_im, float* re, float* im,
                                    int32_t span) {
  GroupZero(src_re, src_im, re, im, span);
}

namespace {

// Eight butterflies (j, j + span) of one group with the twiddle (c, s).
template <bool kExemptExact>
SPECAN_AVX2_FMA SPECAN_INLINE void Block8(float* re, float* im, int32_t span, __m256d c, __m256d s,
                                          const float* cos, const float* sin) {
  const __m256d rm_lo = Widen(re + span);
  const __m256d rm_hi = Widen(re + span + 4);
  const __m256d im_lo = Widen(im + span);
  const __m256d im_hi = Widen(im + span + 4);
  __m256d xr_lo, xi_lo, xr_hi, xi_hi;
  Rotate(c, s, rm_lo, im_lo, xr_lo, xi_lo);
  Rotate(c, s, rm_hi, im_hi, xr_hi, xi_hi);
  // A butterfly whose lower input has a zero part rotates by single products, exact in double:
  // a midpoint there is the exact result, as in the 80-bit evaluation. With real input that is
  // every butterfly of a stage's group 1, and without this many of them would be flagged.
  __m256i flag = MidpointLanes(xr_lo, xr_hi, xi_lo, xi_hi);
  if constexpr (kExemptExact) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 exact = _mm256_or_ps(_mm256_cmp_ps(_mm256_loadu_ps(re + span), zero, _CMP_EQ_OQ),
                                      _mm256_cmp_ps(_mm256_loadu_ps(im + span), zero, _CMP_EQ_OQ));
    // In the lane order of MidpointLanes: butterflies 0 1 4 5 | 2 3 6 7.
    const __m256i exact_lanes = _mm256_castpd_si256(
        _mm256_permute4x64_pd(_mm256_castps_pd(exact), _MM_SHUFFLE(3, 1, 2, 0)));
    flag = _mm256_andnot_si256(exact_lanes, flag);
  }
  if (!_mm256_testz_si256(flag, flag)) [[unlikely]] {
    FlaggedBlock(re, im, span, *cos, *sin);
    return;
  }
  const __m256 xr = Narrow(xr_lo, xr_hi);
  const __m256 xi = Narrow(xi_lo, xi_hi);
  const __m256 tr = _mm256_loadu_ps(re);
  const __m256 ti = _mm256_loadu_ps(im);
  _mm256_storeu_ps(re, _mm256_add_ps(tr, xr));
  _mm256_storeu_ps(im, _mm256_add_ps(ti, xi));
  _mm256_storeu_ps(re + span, _mm256_sub_ps(tr, xr));
  _mm256_storeu_ps(im + span, _mm256_sub_ps(ti, xi));
}

// Groups 1.. of a stage; the spans 8 and 16, where a group is one or two blocks, with the
// block count fixed at compile time.
template <int32_t kSpan>
SPECAN_AVX2_FMA SPECAN_INLINE void Groups(float* re, float* im, int32_t span, int32_t groups,
                                          const float* cos, const float* sin) {
  if constexpr (kSpan != 0) span = kSpan;
  for (int32_t g = 1; g < groups; ++g) {
    const int32_t k = 2 * g * span;
    const __m256d c = Broadcast(cos + g);
    const __m256d s = Broadcast(sin + g);
    if (g == 1) {
      for (int32_t j = k; j < k + span; j += 8) Block8<true>(re + j, im + j, span, c, s, cos + g, sin + g);
    } else {
      for (int32_t j = k; j < k + span; j += 8) Block8<false>(re + j, im + j, span, c, s, cos + g, sin + g);
    }
  }
}

}  // namespace

SPECAN_AVX2_FMA void FastWideStage(float* re, float* im, int32_t span, int32_t groups,
                                   const float* cos, const float* sin) {
  GroupZero(re, im, re, im, span);
  if (span == 8) {
    Groups<8>(re, im, span, groups, cos, sin);
  } else if (span == 16) {
    Groups<16>(re, im, span, groups, cos, sin);
  } else {
    Groups<0>(re, im, span, groups, cos, sin);
  }
}

namespace {

// Rows r of in (8 floats at in + r * in_stride) into columns e of out (at out + 8 e).
SPECAN_AVX2_FMA SPECAN_INLINE void Transpose8(const float* in, int32_t in_stride,
                                              float* out, int32_t out_stride) {
  __m256 r[8];
  _Pragma("GCC unroll 8") for (int32_t i = 0; i < 8; ++i) r[i] = _mm256_loadu_ps(in + i * in_stride);
  __m256 t[8];
  _Pragma("GCC unroll 8") for (int32_t i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
  }
  __m256 u[8];
  _Pragma("GCC unroll 8") for (int32_t i = 0; i < 8; i += 4) {
    u[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
    u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
    u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
    u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  _Pragma("GCC unroll 8") for (int32_t i = 0; i < 4; ++i) {
    _mm256_storeu_ps(out + i * out_stride, _mm256_permute2f128_ps(u[i], u[i + 4], 0x20));
    _mm256_storeu_ps(out + (i + 4) * out_stride, _mm256_permute2f128_ps(u[i], u[i + 4], 0x31));
  }
}

// Whether a column step with a midpoint lane needs the long double path: its eight rotations
// (lower inputs at cr, ci, twiddles at c, s) worked out again and tested for exactness as
// FlaggedBlock tests them. Out of line, so that the common way holds nothing for it.
SPECAN_AVX2_FMA SPECAN_NOINLINE bool ColumnNeedsExtended(const float* cr, const float* ci,
                                                         const float* c, const float* s) {
  bool exact = true;
  for (int32_t h = 0; h < 2; ++h) {
    const __m256d cw = Widen(c + 4 * h);
    const __m256d sw = Widen(s + 4 * h);
    const __m256d rm = Widen(cr + 4 * h);
    const __m256d imm = Widen(ci + 4 * h);
    __m256d xr, xi;
    Rotate(cw, sw, rm, imm, xr, xi);
    exact = exact && RotationsExact(cw, sw, rm, imm, xr, xi);
  }
  if (exact) NoteSlowWay(SlowWay::kExactFlaggedBlock);
  return !exact;
}

// Butterflies between columns j and m of a transposed chunk, lane r with twiddle c[r], s[r];
// all ones where a lane needs the long double path (a midpoint that is no exact result).
SPECAN_AVX2_FMA SPECAN_INLINE __m256i Columns(float* cr, float* ci, int32_t j, int32_t m,
                                              const float* c, const float* s) {
  __m256d xr_lo, xi_lo, xr_hi, xi_hi;
  Rotate(Widen(c), Widen(s), Widen(cr + 8 * m), Widen(ci + 8 * m), xr_lo, xi_lo);
  Rotate(Widen(c + 4), Widen(s + 4), Widen(cr + 8 * m + 4), Widen(ci + 8 * m + 4), xr_hi, xi_hi);
  __m256i flag = MidpointLanes(xr_lo, xr_hi, xi_lo, xi_hi);
  // A midpoint that is the exact result is right as it stands (the argument at the top); the
  // lower inputs are still in place to tell.
  if (!_mm256_testz_si256(flag, flag)) [[unlikely]] {
    flag = ColumnNeedsExtended(cr + 8 * m, ci + 8 * m, c, s) ? _mm256_set1_epi32(-1)
                                                            : _mm256_setzero_si256();
  }
  const __m256 xr = Narrow(xr_lo, xr_hi);
  const __m256 xi = Narrow(xi_lo, xi_hi);
  // Keeps the compiler from interleaving the twelve column steps of a chunk, which ran out of
  // registers (measured a few percent slower).
  asm volatile("" ::: "memory");
  const __m256 tr = _mm256_load_ps(cr + 8 * j);
  const __m256 ti = _mm256_load_ps(ci + 8 * j);
  _mm256_store_ps(cr + 8 * j, _mm256_add_ps(tr, xr));
  _mm256_store_ps(ci + 8 * j, _mm256_add_ps(ti, xi));
  _mm256_store_ps(cr + 8 * m, _mm256_sub_ps(tr, xr));
  _mm256_store_ps(ci + 8 * m, _mm256_sub_ps(ti, xi));
  return flag;
}

}  // namespace

namespace {

// The three stages of kChunks consecutive chunks at k (its first span-4 group b), each
// chunk's column steps right after the same step of the chunk before: the chunks are
// independent, and one chunk alone is a chain of dependent steps longer than the processor
// looks ahead, so two side by side overlap (the three stages about 11% faster than one chunk
// at a time; four at a time were slower again).
template <int32_t kChunks>
SPECAN_AVX2_FMA SPECAN_INLINE void LastThreeChunks(const float* src_re, const float* src_im,
                                                   float* re, float* im, int32_t k, int32_t b,
                                                   const FftTables& tables) {
  const float* cos = tables.cos.data();
  const float* sin = tables.sin.data();
  alignas(32) float cr[kChunks][64];
  alignas(32) float ci[kChunks][64];
  __m256i flag[kChunks];
  _Pragma("GCC unroll 2") for (int32_t c = 0; c < kChunks; ++c) {
    Transpose8(src_re + k + 64 * c, 8, cr[c], 8);
    Transpose8(src_im + k + 64 * c, 8, ci[c], 8);
    flag[c] = _mm256_setzero_si256();
  }
  _Pragma("GCC unroll 4") for (int32_t e = 0; e < 4; ++e) {
    _Pragma("GCC unroll 2") for (int32_t c = 0; c < kChunks; ++c) {
      const int32_t at = b + 8 * c;
      flag[c] = _mm256_or_si256(flag[c], Columns(cr[c], ci[c], e, e + 4, cos + at, sin + at));
    }
  }
  _Pragma("GCC unroll 4") for (int32_t i = 0; i < 4; ++i) {
    const int32_t h = i / 2;
    const int32_t e = i + 2 * h;  // 0, 1, 4, 5
    _Pragma("GCC unroll 2") for (int32_t c = 0; c < kChunks; ++c) {
      const int32_t at = b + 8 * c;
      flag[c] = _mm256_or_si256(flag[c], Columns(cr[c], ci[c], e, e + 2,
                                                 tables.span2_cos[h].data() + at,
                                                 tables.span2_sin[h].data() + at));
    }
  }
  _Pragma("GCC unroll 4") for (int32_t e = 0; e < 8; e += 2) {
    const int32_t h = e / 2;
    _Pragma("GCC unroll 2") for (int32_t c = 0; c < kChunks; ++c) {
      const int32_t at = b + 8 * c;
      flag[c] = _mm256_or_si256(flag[c], Columns(cr[c], ci[c], e, e + 1,
                                                 tables.span1_cos[h].data() + at,
                                                 tables.span1_sin[h].data() + at));
    }
  }
  _Pragma("GCC unroll 2") for (int32_t c = 0; c < kChunks; ++c) {
    const int32_t at = k + 64 * c;
    const int32_t group = b + 8 * c;
    if (!_mm256_testz_si256(flag[c], flag[c])) [[unlikely]] {
      // Nothing of the chunk is written yet: run its three stages from the values it started
      // with through the kernels that test every lane.
      NoteSlowWay(SlowWay::kScalarBlock);
      std::copy_n(src_re + at, 64, re + at);
      std::copy_n(src_im + at, 64, im + at);
      RunStageAvx2(re + at, im + at, 4, 8, cos + group, sin + group);
      RunStageAvx2(re + at, im + at, 2, 16, cos + 2 * group, sin + 2 * group);
      RunStageAvx2(re + at, im + at, 1, 32, cos + 4 * group, sin + 4 * group);
      continue;
    }
    Transpose8(cr[c], 8, re + at, 8);
    Transpose8(ci[c], 8, im + at, 8);
  }
}

}  // namespace

// Spans 4, 2 and 1 together on chunks of 64 values, that is 8 groups of span 4: a chunk is
// transposed so that lane r holds group r and the butterflies of every stage are between
// whole vectors, with each lane's twiddle from the tables of the last stages. Two chunks at a
// time where there are two; a chunk with a lane that needs the long double path is redone
// alone.
SPECAN_AVX2_FMA void FastLastThreeStages(const float* src_re, const float* src_im, float* re,
                                         float* im, int32_t n, const FftTables& tables) {
  int32_t b = 0;
  for (; b + 16 <= n / 8; b += 16) LastThreeChunks<2>(src_re, src_im, re, im, 8 * b, b, tables);
  if (b < n / 8) LastThreeChunks<1>(src_re, src_im, re, im, 8 * b, b, tables);
}
