// SPDX-License-Identifier: MIT
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "core/cpu_path.h"
#include "core/numeric.h"
#include "spectrum/fft_kernels.h"
#include "spectrum/magnitude.h"
#include "spectrum/slow_ways.h"

// g++ 12's AVX-512 header starts its "undefined" vectors as copies of themselves, which its own
// uninitialized-value warnings report in every function that inlines a conversion or an
// insertion (GCC bug 105593, mended in g++ 13).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

#define KERNEL_512 SPECAN_AVX512
#include "spectrum/fft_kernels_avx512.inc"
#include "spectrum/magnitude_avx512.inc"
#undef KERNEL_512

}  // namespace

SPECAN_AVX512 void FastFirstStage512(const float* src_re, const float* src_im, float* re,
                                     float* im, int32_t span) {
  FirstStage512(src_re, src_im, re, im, span);
}

SPECAN_AVX512 void FastWideStage512(float* re, float* im, int32_t span, int32_t groups,
                                    const float* cos, const float* sin) {
  WideStage512(re, im, span, groups, cos, sin);
}

SPECAN_AVX512 void FillLowHalf512(float* magnitude, const float* re, const float* im,
                                  const int32_t* position, int32_t n) {
  FillLowHalf512Tiles(magnitude, re, im, position, n);
}

SPECAN_AVX512 void FastLastThreeStages512(const float* src_re, const float* src_im, float* re,
                                          float* im, int32_t n, const FftTables& tables) {
  if (n % 128 != 0) {
    FastLastThreeStages(src_re, src_im, re, im, n, tables);
    return;
  }
  LastThreeStages512(src_re, src_im, re, im, n, tables);
}
