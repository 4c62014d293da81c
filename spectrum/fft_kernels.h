// SPDX-License-Identifier: MIT
// The butterflies of one stage, fast and with exactly the bits of the 80-bit evaluation.
#pragma once

#include <cstdint>

#include "spectrum/fft_tables.h"

// One stage of span >= 1 with `groups` groups on re/im; group g uses cos[g], sin[g]. The
// caller has checked that indices up to groups * 2 * span - 1 are inside the arrays. Runs the
// AVX2 kernels where the CPU path allows them, else the portable ones.
void RunStage(float* re, float* im, int32_t span, int32_t groups, const float* cos,
              const float* sin);
// Butterflies (j, j + span) for 0 <= j < count with the one twiddle (c, s), one at a time in
// the exact scalar way: what a vector block falls back to.
void ExactButterflies(float* re, float* im, int32_t span, int32_t count, float c, float s);

// The fast path of power-of-two sizes (only where Avx2FmaAvailable()); tiny results are not
// tested lane by lane: the caller clears the SSE underflow flag before these and redoes their
// work with RunStage when it is set afterwards. Group 0's twiddle must be (1, -0).
// Stage 1 (span n/2, one group) from src into re/im.
void FastFirstStage(const float* src_re, const float* src_im, float* re, float* im,
                    int32_t span);
// A stage of span >= 8 (a multiple of 8) in place.
void FastWideStage(float* re, float* im, int32_t span, int32_t groups, const float* cos,
                   const float* sin);
// The stages of spans 4, 2 and 1 of size n >= 64 (a multiple of 64), from src into re/im.
void FastLastThreeStages(const float* src_re, const float* src_im, float* re, float* im,
                         int32_t n, const FftTables& tables);
// The same in AVX-512 (only where Avx512Available()), for spans of 16 and more: stage 1 of
// span n/2 >= 32, and a stage of span >= 16 (a multiple of 16) in place.
void FastFirstStage512(const float* src_re, const float* src_im, float* re, float* im,
                       int32_t span);
void FastWideStage512(float* re, float* im, int32_t span, int32_t groups, const float* cos,
                      const float* sin);
// The stages of spans 4, 2 and 1 as FastLastThreeStages, two chunks of 64 values at a time
// (a size that is no multiple of 128 takes FastLastThreeStages).
void FastLastThreeStages512(const float* src_re, const float* src_im, float* re, float* im,
                            int32_t n, const FftTables& tables);
void ClearUnderflowFlag();
bool UnderflowFlagSet();
