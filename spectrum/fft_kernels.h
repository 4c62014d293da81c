// SPDX-License-Identifier: MIT
// The butterflies of one stage, fast and with exactly the bits of the 80-bit evaluation.
#pragma once

#include <cstdint>

#include "spectrum/fft_tables.h"

// float(c * re - s * im) and float(c * im + s * re), each expression as the 80-bit
// evaluation rounds it.
float RotatedRe(float c, float s, float re, float im);
float RotatedIm(float c, float s, float re, float im);

// One stage of span >= 1 with `groups` groups on re/im; group g uses cos[g], sin[g]. The
// caller has checked that indices up to groups * 2 * span - 1 are inside the arrays.
void RunStage(float* re, float* im, int32_t span, int32_t groups, const float* cos,
              const float* sin);
// The same in portable scalar code, and in AVX2 (only where Avx2Available()).
void RunStagePortable(float* re, float* im, int32_t span, int32_t groups, const float* cos,
                      const float* sin);
void RunStageAvx2(float* re, float* im, int32_t span, int32_t groups, const float* cos,
                  const float* sin);
bool Avx2Available();
bool Avx2FmaAvailable();
// Butterflies (j, j + span) for 0 <= j < count with one twiddle, one at a time in the exact
// scalar way: what a vector block falls back to.
void ExactButterflies(float* re, float* im, int32_t span, int32_t count, float c, float s);

// The fast path of power-of-two sizes (only where Avx2FmaAvailable()); tiny results are not
// tested lane by lane: the caller clears the SSE underflow flag before these and redoes their
// work with the kernels above when it is set afterwards. Group 0's twiddle must be (1, -0).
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

// How often the fast path left its common way; only the tests read them, to see every way
// reached.
struct FastPathCounts {
  int64_t exact_flagged_blocks;  // a midpoint lane, all of them exact: the vector result kept
  int64_t scalar_blocks;         // a block of a wide stage redone one butterfly at a time, or a
                                 // chunk of the last three stages by the kernels above
  int64_t redone_transforms;     // underflow before the last three stages: all redone
  int64_t redone_last_stages;    // underflow in the last three stages: those redone
};
FastPathCounts& FastPathCountsForTests();
