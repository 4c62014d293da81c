// SPDX-License-Identifier: MIT
#include <immintrin.h>

#include <cstdint>

#include "core/cpu_path.h"
#include "core/numeric.h"
#include "spectrum/fft_kernels.h"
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
