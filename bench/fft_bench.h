// SPDX-License-Identifier: MIT
// The transform and the pass's computation beside FFTW.
#pragma once

#include "bench/bench_report.h"

// One round: FFTW, then each of ours, at every size, each run for at least min_time seconds.
void RegisterFftRound(int round, double min_time);
// The plain transcription, once per size (it takes milliseconds).
void RegisterFftReference();
// The ratio table; false when a target was not met.
bool PrintFftTable(const RoundsReporter& reporter);
