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
void ClearUnderflowFlag();
bool UnderflowFlagSet();
