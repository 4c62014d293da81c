// SPDX-License-Identifier: MIT
#include "core/numeric.h"

#include <cmath>

#include "core/run_error.h"

namespace {

// Both bounds are exact in long double; x must land in [-2^31, 2^31 - 1] after rounding.
bool FitsInt32(long double r) { return r >= -2147483648.0L && r <= 2147483647.0L; }

}  // namespace

int32_t RoundToInt(long double x) {
  if (!std::isfinite(x)) RunError(kErrorInvalidOperation);
  // nearbyint rounds in the current mode, round-to-nearest-even; std::round would not.
  const long double r = std::nearbyint(x);
  if (!FitsInt32(r)) RunError(kErrorInvalidOperation);
  return static_cast<int32_t>(r);
}

int32_t TruncToInt(long double x) {
  if (!std::isfinite(x)) RunError(kErrorInvalidOperation);
  const long double r = std::trunc(x);
  if (!FitsInt32(r)) RunError(kErrorInvalidOperation);
  return static_cast<int32_t>(r);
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
