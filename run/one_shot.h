// SPDX-License-Identifier: MIT
// One pass from the command line: the options are typed into the dialog's own steps on a
// console that writes nothing, no frame is shown, and a summary goes to standard output.
#pragma once

#include <cstdint>
#include <string>

#include "run/command_line.h"

// Runs the pass and returns the exit status; a run-time error ends the run with its report
// on standard error.
int RunOneShot(const CommandLine& command);

// The summary: "peak: <label> Hz", "bin: <k>", "estimate: <hertz> Hz", "magnitude: <m>"; only
// "peak: none" when no bin of the band was above zero.
std::string FormatSummary(bool found, int16_t label, int16_t bin, long double estimate_hz,
                          float record_span, float magnitude);
// Hertz with as many decimals (two at least) as keep the rounding within 0.005 of a bin of
// record_span seconds.
std::string FormatEstimate(long double hz, float record_span);
