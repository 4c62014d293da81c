// SPDX-License-Identifier: MIT
// The program's AVX-512 kernels compiled once more, over SIMDe's portable definitions of the
// AVX-512 intrinsics (built from AVX2 and FMA here), so that their lines run and are compared
// bit for bit on a processor without AVX-512. The file is compiled with -mavx2 -mfma: it
// defines only the entries below and inline code of its own, so nothing compiled for AVX2
// can stand in for a function of the portable program.
#include <immintrin.h>

// 512-bit vectors pass between functions of this file only, never across its interface, so
// how a call would pass them without AVX-512 is no concern (clang++ warns of it).
#pragma GCC diagnostic ignored "-Wpsabi"

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include <algorithm>
#include <cstdint>

#include "core/cpu_path.h"
#include "core/numeric.h"
#include "spectrum/fft_kernels.h"
#include "spectrum/magnitude.h"
#include "spectrum/slow_ways.h"
#include "tests/testing/spectrum_testing.h"

#if defined(SIMDE_X86_AVX512F_NATIVE) || !defined(SIMDE_X86_AVX2_NATIVE) || \
    !defined(SIMDE_X86_FMA_NATIVE)
#error "the emulation is meant to run on AVX2 and FMA, without AVX-512"
#endif

namespace {

// SIMDe 0.7.4 has no AVX-512 conversions between float and double: these follow the
// instructions' definition, a half at a time with AVX's (the same rounding by the MXCSR, the
// same flags).
simde__m512d ConvertFloatsToDoubles(__m256 a) {
  const __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(a));
  const __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1));
  return simde_mm512_insertf64x4(simde_mm512_castpd256_pd512(low), high, 1);
}

__m256 ConvertDoublesToFloats(simde__m512d a) {
  return _mm256_set_m128(_mm256_cvtpd_ps(simde_mm512_extractf64x4_pd(a, 1)),
                         _mm256_cvtpd_ps(simde_mm512_castpd512_pd256(a)));
}

#define _mm512_cvtps_pd(a) ConvertFloatsToDoubles(a)
#define _mm512_cvtpd_ps(a) ConvertDoublesToFloats(a)

#define KERNEL_512
#include "spectrum/fft_kernels_avx512.inc"
#include "spectrum/magnitude_avx512.inc"
#undef KERNEL_512

void EmulatedFirstStage512(const float* src_re, const float* src_im, float* re, float* im,
                           int32_t span) {
  FirstStage512(src_re, src_im, re, im, span);
}

void EmulatedWideStage512(float* re, float* im, int32_t span, int32_t groups, const float* cos,
                          const float* sin) {
  WideStage512(re, im, span, groups, cos, sin);
}

void EmulatedLastThreeStages512(const float* src_re, const float* src_im, float* re, float* im,
                                int32_t n, const FftTables& tables) {
  if (n % 128 != 0) {
    FastLastThreeStages(src_re, src_im, re, im, n, tables);
    return;
  }
  LastThreeStages512(src_re, src_im, re, im, n, tables);
}

}  // namespace

const WideKernels kEmulatedAvx512WideKernels = {CpuPath::kAvx2Fma, EmulatedFirstStage512,
                                                EmulatedWideStage512, EmulatedLastThreeStages512};

void EmulatedFillLowHalf512(float* magnitude, const float* re, const float* im,
                            const int32_t* position, int32_t n) {
  FillLowHalf512Tiles(magnitude, re, im, position, n);
}
