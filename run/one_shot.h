// SPDX-License-Identifier: MIT
// One pass from the command line: the options are typed into the dialog's own steps on a
// console that writes nothing, no frame is shown, and a summary goes to standard output.
#pragma once

#include "run/command_line.h"

// Runs the pass and returns the exit status; a run-time error ends the run with its report
// on standard error.
int RunOneShot(const CommandLine& command);
