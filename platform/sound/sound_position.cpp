// SPDX-License-Identifier: MIT
#include "platform/sound/sound_position.h"

namespace {

// Products of a frame, 8192000 and 497 times the rate, exact at any length.
using Wide = __int128;
constexpr Wide kNumerator = 8192000;
constexpr Wide kDenominator = 497;

int64_t RoundedQuotient(Wide n, Wide d) { return static_cast<int64_t>((2 * n + d) / (2 * d)); }

}  // namespace

int64_t SystemSamplesOf(int64_t frames, int64_t rate) {
  if (frames <= 0 || rate <= 0) return 0;
  return RoundedQuotient(Wide{frames} * kNumerator, kDenominator * rate);
}

SoundRestart SoundRestartFor(int64_t index, int64_t rate, int64_t settle_frames) {
  if (index <= 0 || rate <= 0) return {0, index > 0 ? index : 0};
  // The frame at or before the point.
  const int64_t point = static_cast<int64_t>(Wide{index} * kDenominator * rate / kNumerator);
  const int64_t latest = point - settle_frames;
  const int64_t earliest = latest - rate;
  if (earliest <= 0) return {0, index};
  // Frame p lies at p * 8192000 / (497 * rate) system samples: the nearest whole one is off by
  // distance / (497 * rate).
  const Wide period = kDenominator * rate;
  SoundRestart best{latest, 0};
  Wide best_distance = period;
  for (int64_t p = latest; p >= earliest && best_distance != 0; --p) {
    const Wide remainder = Wide{p} * kNumerator % period;
    const Wide distance = remainder * 2 <= period ? remainder : period - remainder;
    if (distance < best_distance) {
      best_distance = distance;
      best.frame = p;
    }
  }
  best.skip = index - RoundedQuotient(Wide{best.frame} * kNumerator, period);
  return best;
}
