// SPDX-License-Identifier: MIT
// The numeric conventions: reals in 80-bit long double, 32-bit results of rounding, and
// the checked and wrapping conversions into 16-bit fields.
#pragma once

#include <bit>
#include <cstdint>

// pi as the nearest 80-bit value.
inline constexpr long double kPi = 3.14159265358979323846264338327950288L;

// Nearest integer, ties to even; a value that is not finite or outside the 32-bit range is
// error 207.
int32_t RoundToInt(long double x);
// Drops the fraction; the same failures as RoundToInt.
int32_t TruncToInt(long double x);
// Only long double goes in: a float or double argument would be an unnoticed narrowing.
int32_t RoundToInt(double) = delete;
int32_t RoundToInt(float) = delete;
int32_t TruncToInt(double) = delete;
int32_t TruncToInt(float) = delete;

// Stores a wider value into a 16-bit field: outside -32768..32767 is error 201.
int16_t Store16(int32_t v);
// 16-bit sums, differences and products, which wrap without notice.
constexpr int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
// 16-bit logical shift right by one bit.
constexpr int16_t Shr16(int16_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v) >> 1); }

// Rounding a double to float changes its result only at the midpoints between adjacent floats.
// A double of the normal float range (from 2^-126 on) lies on one exactly when its 29 low
// fraction bits are 1 followed by 28 zeros; below 2^-126 the float grid is coarser and the
// midpoints lie elsewhere.
inline constexpr uint64_t kFloatMidpointMask = (uint64_t{1} << 29) - 1;
inline constexpr uint64_t kFloatMidpointBits = uint64_t{1} << 28;
// The bits of 2^-126, the smallest normal float, as a double.
inline constexpr uint64_t kSmallestNormalFloatBits = std::bit_cast<uint64_t>(0x1p-126);
// How many double units the bits of a double lie above (> 0) or below (< 0) the float midpoint
// of their stretch of the grid; 0 is a midpoint. Meaningful from 2^-126 on.
constexpr int64_t FloatMidpointDistance(uint64_t bits) {
  return static_cast<int64_t>(bits & kFloatMidpointMask) - static_cast<int64_t>(kFloatMidpointBits);
}

// a / b in extended precision; b == 0 is error 200.
long double Divide(long double a, long double b);
// ln x in extended precision; x <= 0 (or NaN) is error 207.
long double Ln(long double x);

// The floating-point environment every exact fast path relies on: SSE at round-to-nearest
// with subnormals kept (neither flush-to-zero nor denormals-are-zero), the x87 unit at 64-bit
// precision and round-to-nearest, and long double the 80-bit format. Sets the SSE and x87
// control as needed (the exception masks are left as they are) and says whether the
// environment now holds; false only when long double is not the 80-bit format.
bool PrepareFloatEnvironment();
// Whether the control of both units is as PrepareFloatEnvironment sets it.
bool FloatEnvironmentHolds();
