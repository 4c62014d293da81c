// SPDX-License-Identifier: MIT
#include "run/run_error.h"

#include <cstdio>

#include "platform/console.h"

const char* CurrentPlace = "RunPasses";

void RunError(int code) {
  char report[96];
  std::snprintf(report, sizeof report, "Runtime error %03d at %s.\n", code, CurrentPlace);
  EndRun(code, report);
}
