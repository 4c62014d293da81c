// SPDX-License-Identifier: MIT
#include "spectrum/fft_progress.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "core/numeric.h"
#include "platform/terminal/console.h"

namespace {

// The percentages depend only on the stage count, so the texts of every stage are formatted
// once per count rather than once per stage and pass.
constexpr int32_t kMaxPreparedStages = 16;

struct ProgressTexts {
  int16_t stages = 0;  // 0: none prepared
  std::array<std::array<char, 32>, kMaxPreparedStages + 1> text;
  std::array<int32_t, kMaxPreparedStages + 1> length;
};

int32_t Format(char* out, size_t size, int32_t stage, int16_t stages) {
  const int32_t percent = RoundToInt(100.0L * (stage / static_cast<long double>(stages)));
  return std::snprintf(out, size, "FFT %d%% Complete", percent);
}

bool progress_shown = true;

}  // namespace

void SetFftProgressShown(bool shown) { progress_shown = shown; }

void StartProgressLine() {
  if (!progress_shown) return;
  ConsoleWrite("\n");
  ConsoleRememberCursor();
}

void WriteProgress(int32_t stage, int16_t stages) {
  if (!progress_shown) return;
  static ProgressTexts prepared;
  char own[32];
  std::string_view text;
  if (stages >= 1 && stages <= kMaxPreparedStages && stage >= 1 && stage <= stages) {
    if (prepared.stages != stages) {
      for (int32_t s = 1; s <= stages; ++s) {
        prepared.length[s] = Format(prepared.text[s].data(), prepared.text[s].size(), s, stages);
      }
      prepared.stages = stages;
    }
    text = std::string_view(prepared.text[stage].data(), prepared.length[stage]);
  } else {
    text = std::string_view(own, Format(own, sizeof own, stage, stages));
  }
  ConsoleRewriteRemembered(text);
}
