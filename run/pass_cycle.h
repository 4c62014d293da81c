// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/clock.h"
#include "run/pass_steps.h"

// The endless cycle of passes; it does not return.
[[noreturn]] void RunPasses();
// One pass, up to and including its key wait.
void RunOnePass();
// The work of a pass without its showing: the steps of run/pass_steps.h, every one of them,
// with the result files asked for numbered by the pass.
void RunPassSteps();
// The passes counted so far: the next pass is number passes + 1 (a run of several files
// numbers each by its file's place, a file that failed before its pass counted too).
void SetPassesRun(int passes);


// Hundredths from start to end; a run across midnight adds a day, so never negative.
int32_t ElapsedHundredths(ClockReading start, ClockReading end);
// The seconds of the process-time line: "1.54", "0.05", "12.30".
std::string FormatProcessTime(int32_t hundredths);
