// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// Reverses k over NumStages bits; k >= N gives N - 1, k < 0 gives 0.
int16_t BitReverse(int16_t k);
// In-place radix-2 FFT of RealPart/ImagPart[0..N-1], output in bit-reversed order, with the
// progress line written before each stage. Every bin holds exactly the 32-bit value of the
// 80-bit evaluation (ComputeFftReference); twiddles are kept across passes of the same size.
void ComputeFft();
