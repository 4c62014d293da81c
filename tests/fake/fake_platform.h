// SPDX-License-Identifier: MIT
// The fake platform of the unit tests: keys come from a script, console output is recorded
// (with the console's operations as markers), the clock gives set readings, frames are
// recorded, and the end of the run is an exception instead of an exit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/clock.h"

namespace fake {

// Thrown where the real platform would exit.
struct RunEnded {
  int status;
  std::string report;
};

// Markers written into Output() for the console operations that write no text.
inline constexpr std::string_view kTextMode = "<TEXT>";
inline constexpr std::string_view kClearEol = "<EOL>";
inline constexpr std::string_view kRemember = "<SAVE>";
inline constexpr std::string_view kMoveBack = "<BACK>";

// The status the run ends with while f runs, or -1 when it does not end.
template <typename F>
int StatusOf(F f) {
  try {
    f();
  } catch (const RunEnded& e) {
    return e.status;
  }
  return -1;
}

// Empties the key script and the output, clears the break mark and the clock and frames.
void Reset();
// Appends keystrokes to the script (line ends as "\n" or "\r").
void Type(std::string_view keys);
// Everything written so far: text as written, console operations as markers.
std::string& Output();
// Marks a break, as the break key's signal handler would.
void PressBreak();
// Marks a break once the console has written this many more texts.
void PressBreakAfterWrites(int writes);
// Readings the clock gives, in order (the last one repeats).
void SetClock(std::vector<ClockReading> readings);

// The presenter is the one row of the chain's table (presenter.h); Reset gives the chain that
// table again and has it chosen. Frames shown by it, and how often it was taken down.
std::vector<std::vector<uint8_t>>& Frames();
int& Hides();
// The caption shown with the last frame, as a window title shows it (its marks left out).
std::string& Caption();
// Whether the presenter serves: the chain asks it again at the next start-up.
void SetPresenterStarts(bool starts);

}  // namespace fake
