// SPDX-License-Identifier: MIT
// A displayed pass beyond its computation.
#pragma once

#include "bench/bench_report.h"

// Started with this option and a file name, the benchmark runs one pass of that file in its
// fresh process and prints how many nanoseconds it took from the file name to the frame.
inline constexpr const char* kFirstPassOption = "--first-pass-of";
int RunFirstPass(const char* name);

// One round of the frame benchmarks, each run for at least min_time seconds.
void RegisterFrameRound(int round, double min_time);
// The frame table; false when a target was not met.
bool PrintFrameTable(const RoundsReporter& reporter);
