// SPDX-License-Identifier: MIT
// The numeric conventions: reals in 80-bit long double, 32-bit results of rounding, and
// the checked and wrapping conversions into 16-bit fields.
#pragma once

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

// a / b in extended precision; b == 0 is error 200.
long double Divide(long double a, long double b);
// ln x in extended precision; x <= 0 (or NaN) is error 207.
long double Ln(long double x);
