// SPDX-License-Identifier: MIT
// The transform's fast path, for powers of two from 64 to 4096 (65536 in a wide pass) where
// AVX2 and FMA are there.
#pragma once

#include <cstdint>

#include "core/cpu_path.h"
#include "spectrum/fft_tables.h"

// The kernels of the fast path's stages of span 16 and more: stage 1 from the input into the
// scratch arrays, the wide stages in place, and the last three stages (fft_kernels.h), with the
// CPU path they need.
struct WideKernels {
  CpuPath needs;
  void (*first_stage)(const float* src_re, const float* src_im, float* re, float* im,
                      int32_t span);
  void (*wide_stage)(float* re, float* im, int32_t span, int32_t groups, const float* cos,
                     const float* sin);
  // The stages of spans 4, 2 and 1 from the scratch arrays back into the record's.
  void (*last_three)(const float* src_re, const float* src_im, float* re, float* im, int32_t n,
                     const FftTables& tables);
};

// The transform of the record's arrays re/im (as WriteTransformArrays gives them) by the fast
// path, with `wide` for the stages of span 16 and more and the AVX2 kernels with FMA for the
// rest, writing the progress texts as the stages come. Where the CPU path is below what they
// need, n is not a power of two from 64 to 4096 in `stages` stages, or group 0's twiddle is
// not (1, -0), it does nothing and returns false.
bool ComputeFftFast(float* re, float* im, int32_t n, int32_t stages, const FftTables& tables,
                    const WideKernels& wide);
