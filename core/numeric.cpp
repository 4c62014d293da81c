// SPDX-License-Identifier: MIT
#include "core/numeric.h"

#include <cmath>
#include <limits>

#include "core/run_error.h"

namespace {

// Both bounds are exact in long double; x must land in [-2^31, 2^31 - 1] after rounding.
bool FitsInt32(long double r) { return r >= -2147483648.0L && r <= 2147483647.0L; }

// A whole number of the 32-bit range, converted through double, where it is exact: the
// conversion of a long double switches the x87 rounding mode twice, the double one is a
// single SSE instruction.
int32_t WholeToInt32(long double r) { return static_cast<int32_t>(static_cast<double>(r)); }

}  // namespace

int32_t RoundToInt(long double x) {
  if (!std::isfinite(x)) RunError(kErrorInvalidOperation);
  // rint rounds in the current mode, round-to-nearest-even; std::round would not. It differs
  // from nearbyint only in raising the inexact flag, which nothing reads, and is one
  // instruction where nearbyint saves and restores the whole x87 environment (about 100 ns).
  const long double r = std::rint(x);
  if (!FitsInt32(r)) RunError(kErrorInvalidOperation);
  return WholeToInt32(r);
}

int32_t TruncToInt(long double x) {
  if (!std::isfinite(x)) RunError(kErrorInvalidOperation);
  const long double r = std::trunc(x);
  if (!FitsInt32(r)) RunError(kErrorInvalidOperation);
  return WholeToInt32(r);
}

int16_t Store16(int32_t v) {
  if (v < INT16_MIN || v > INT16_MAX) RunError(kErrorRange);
  return static_cast<int16_t>(v);
}

long double Divide(long double a, long double b) {
  if (b == 0.0L) RunError(kErrorDivisionByZero);
  return a / b;
}

long double Ln(long double x) {
  if (!(x > 0.0L)) RunError(kErrorInvalidOperation);
  return std::log(x);
}

namespace {

// MXCSR: rounding control (bits 13-14, 00 = nearest), flush-to-zero (bit 15),
// denormals-are-zero (bit 6).
constexpr uint32_t kSseControlMask = (3u << 13) | (1u << 15) | (1u << 6);
// x87 control word: precision control (bits 8-9, 11 = 64-bit significand), rounding control
// (bits 10-11, 00 = nearest).
constexpr uint16_t kX87PrecisionMask = 3u << 8;
constexpr uint16_t kX87RoundingMask = 3u << 10;
constexpr uint16_t kX87Precision64 = 3u << 8;

uint32_t ReadMxcsr() {
  uint32_t csr;
  asm volatile("stmxcsr %0" : "=m"(csr));
  return csr;
}

uint16_t ReadX87Control() {
  uint16_t cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

}  // namespace

bool FloatEnvironmentHolds() {
  const uint16_t cw = ReadX87Control();
  return std::numeric_limits<long double>::digits == 64 && (ReadMxcsr() & kSseControlMask) == 0 &&
         (cw & kX87PrecisionMask) == kX87Precision64 && (cw & kX87RoundingMask) == 0;
}

bool PrepareFloatEnvironment() {
  if (std::numeric_limits<long double>::digits != 64) return false;
  uint32_t csr = ReadMxcsr() & ~kSseControlMask;
  asm volatile("ldmxcsr %0" : : "m"(csr));
  uint16_t cw = static_cast<uint16_t>((ReadX87Control() & ~(kX87PrecisionMask | kX87RoundingMask)) |
                                      kX87Precision64);
  asm volatile("fldcw %0" : : "m"(cw));
  return FloatEnvironmentHolds();
}
