// SPDX-License-Identifier: MIT
// The magnitude of one value with the bits of the 80-bit evaluation, and the kernels that
// compute many of them (spectrum/peak.cpp says why a double root gives those bits).
#pragma once

#include <bit>
#include <cstdint>

// A root within this many double units of a float midpoint is taken again in 80 bits.
inline constexpr int64_t kMagnitudeMidpointMargin = 4;
// 2^127 as a double: from there on (and below 2^-126) the root is taken again in 80 bits.
inline constexpr uint64_t kMagnitudeLargeBits = std::bit_cast<uint64_t>(0x1p127);

// sqrt(im^2 + re^2) evaluated in 80 bits, stored as a float.
float Magnitude(float re, float im);

// The magnitudes of bins 0..N/2 - 1 of a power of two N from 64 to 65536 at magnitude[k],
// from the bit-reversed spectrum re/im and the size's positions, in AVX-512 (only where
// Avx512Available()).
void FillLowHalf512(float* magnitude, const float* re, const float* im, const int32_t* position,
                    int32_t n);
