// SPDX-License-Identifier: MIT
#include "run/summary.h"

#include <cmath>
#include <cstdio>

std::string FormatEstimate(long double hz, float record_span) {
  // Half a unit of the last decimal, in bins: 0.5 * 10^-d * |T|.
  const long double span = std::fabs(static_cast<long double>(record_span));
  int decimals = 2;
  long double half_unit = 0.005L;
  while (decimals < 12 && half_unit * span > 0.005L) {
    ++decimals;
    half_unit /= 10;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*Lf", decimals, hz);
  return text;
}

std::string FormatSummary(bool found, int16_t label, int16_t bin, long double estimate_hz,
                          float record_span, float magnitude) {
  if (!found) return "peak: none\n";
  char text[160];
  std::snprintf(text, sizeof text, "peak: %d Hz\nbin: %d\nestimate: %s Hz\nmagnitude: %.9g\n",
                label, bin, FormatEstimate(estimate_hz, record_span).c_str(),
                static_cast<double>(magnitude));
  return text;
}

std::string NotSpectrumWarning(int16_t samples) {
  if (samples > 0 && (samples & (samples - 1)) == 0) return {};
  return "specan: warning: N = " + std::to_string(samples) +
         " is not a power of two: the result is not a spectrum\n";
}
