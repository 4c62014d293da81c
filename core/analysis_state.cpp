// SPDX-License-Identifier: MIT
#include "core/analysis_state.h"

AnalysisRecord AnalysisState;
uint64_t arrays_version = 0;

void ResetAnalysisState() {
  NoteArraysWritten();
  AnalysisState = AnalysisRecord{};
  AnalysisState.SampleBuffer.fill(128);
}
