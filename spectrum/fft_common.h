// SPDX-License-Identifier: MIT
// Pieces shared by the plain and the fast transform.
#pragma once

#include <cstdint>

#include "core/analysis_state.h"
#include "core/run_error.h"

// 16-bit logical shift right by one bit.
constexpr int16_t Shr16(int16_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v) >> 1);
}

// An index of RealPart/ImagPart is checked before the access: nothing outside 0..4096 is
// ever read or written.
inline int32_t CheckedIndex(int32_t index) {
  if (index < 0 || index >= kArraySize) RunError(kErrorRange);
  return index;
}

// Ends the current line and remembers where the progress texts go.
void StartProgressLine();
// "FFT <percent>% Complete" at the remembered place, as one write: a pending break acts
// only once the whole text stands.
void WriteProgress(int32_t stage, int16_t stages);
