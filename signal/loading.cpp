// SPDX-License-Identifier: MIT
#include "signal/loading.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/terminal/console.h"
#include "platform/files/files.h"
#include "core/analysis_state.h"
#include "core/run_error.h"

namespace {

constexpr int kClosed = -1;
constexpr uint8_t kZeroLevel = 128;

// The pass's two openings of the sample file: they live from OpenDataFile to the end of
// LoadSamples only, so they belong to this file rather than to the record.
int name_check = kClosed;
int reading = kClosed;

// Where the bytes of a file longer than the buffer go: read and dropped.
std::array<uint8_t, 4096> discard;

void CloseOpenings() {
  if (reading != kClosed) FileClose(reading);
  if (name_check != kClosed) FileClose(name_check);
  reading = kClosed;
  name_check = kClosed;
}

[[noreturn]] void Fail(int error) {
  CloseOpenings();
  RunError(error);
}

}  // namespace

void OpenDataFile() {
  AnalysisRecord& st = AnalysisState;
  // Only a run cut short between the two steps (a test's) can have left an opening behind.
  CloseOpenings();

  ConsoleWrite("Enter name of file to read: ");
  const std::string_view line = ConsoleReadLine();
  // The line input holds no more characters than the field has room for: the name is whole.
  static_assert(kLineMaxBytes + 1 <= sizeof st.DataFileName);
  const size_t length = std::min(line.size(), st.DataFileName.size() - 1);
  std::copy_n(line.begin(), length, st.DataFileName.begin());
  st.DataFileName[length] = '\0';

  const FileResult opened = FileOpen(st.DataFileName.data());
  if (opened.error != 0) Fail(opened.error);
  name_check = opened.handle;
  FileAwaitWriter(name_check);
}

void LoadSamples() {
  AnalysisRecord& st = AnalysisState;
  const bool standard_input = st.DataFileName[0] == '\0';

  const FileResult opened = FileOpen(st.DataFileName.data());
  if (opened.error != 0) Fail(opened.error);
  reading = opened.handle;

  // Byte i of the file at index i; a read may deliver less than asked for (a pipe).
  size_t filled = 0;
  for (;;) {
    const ReadResult r =
        FileRead(reading, st.SampleBuffer.data() + filled, st.SampleBuffer.size() - filled);
    if (r.error != 0) Fail(r.error);
    if (r.count == 0) break;
    filled += r.count;
    if (filled < st.SampleBuffer.size()) continue;
    // A named file is read no further than the buffer: it may have no end (a device).
    // Standard input is still read to its end.
    while (standard_input) {
      const ReadResult rest = FileRead(reading, discard.data(), discard.size());
      if (rest.error != 0) Fail(rest.error);
      if (rest.count == 0) break;
    }
    break;
  }
  // Past the end of a short file the zero level, never an earlier file's bytes.
  std::fill(st.SampleBuffer.begin() + static_cast<std::ptrdiff_t>(filled), st.SampleBuffer.end(),
            kZeroLevel);

  CloseOpenings();
}
