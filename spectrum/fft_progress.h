// SPDX-License-Identifier: MIT
// The transform's progress line: one text per stage at a place remembered before the first.
#pragma once

#include <cstdint>

// Ends the current line and remembers where the progress texts go.
void StartProgressLine();
// "FFT <percent>% Complete" at the remembered place, as one write: a pending break acts
// only once the whole text stands.
void WriteProgress(int32_t stage, int16_t stages);
// Whether the transform writes its progress line (on by default). A run that transforms
// window after window of a stream shows frames or rows, not a line per transform.
void SetFftProgressShown(bool shown);
