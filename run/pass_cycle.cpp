// SPDX-License-Identifier: MIT
#include "run/pass_cycle.h"

#include <cstdio>

#include "core/analysis_state.h"
#include "platform/terminal/console.h"
#include "platform/graphics/graphics.h"
#include "platform/present/frame.h"
#include "platform/present/present.h"
#include "run/caption.h"
#include "core/run_error.h"

namespace {

constexpr int32_t kHundredthsPerDay = 8640000;
constexpr const char* kPlace = "RunPasses";

int pass_number = 0;

int32_t HundredthsSinceMidnight(ClockReading r) {
  return static_cast<int32_t>(r.Hour) * 360000 + static_cast<int32_t>(r.Minute) * 6000 +
         static_cast<int32_t>(r.Second) * 100 + static_cast<int32_t>(r.Hundredths);
}

}  // namespace

int32_t ElapsedHundredths(ClockReading start, ClockReading end) {
  int32_t diff = HundredthsSinceMidnight(end) - HundredthsSinceMidnight(start);
  if (diff < 0) diff += kHundredthsPerDay;
  return diff;
}

std::string FormatProcessTime(int32_t hundredths) {
  const long double seconds = hundredths / 100.0L;
  char text[48];
  std::snprintf(text, sizeof text, "%2.2Lf", seconds);
  return text;
}

void RunPassSteps() {
  CurrentPlace = kPlace;
  ++pass_number;
  PassSettings whole;
  whole.exports = pass_number;
  RunSteps(whole);
}

void SetPassesRun(int passes) { pass_number = passes; }

void RunOnePass() {
  CurrentPlace = kPlace;
  GraphicsEndForText();
  ConsoleTextMode();
  RunPassSteps();
  PresenterSetCaption(PassCaption());
  GraphicsPresent();
  ConsoleWaitKey();
}

void RunPasses() {
  for (;;) RunOnePass();
}
