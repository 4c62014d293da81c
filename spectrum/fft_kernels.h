// SPDX-License-Identifier: MIT
// The butterflies of one stage, fast and with exactly the bits of the 80-bit evaluation.
#pragma once

#include <cstdint>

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
