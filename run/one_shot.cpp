// SPDX-License-Identifier: MIT
#include "run/one_shot.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "core/analysis_state.h"
#include "core/run_error.h"
#include "platform/terminal/console.h"
#include "platform/present/present.h"
#include "platform/os/write_all.h"
#include "run/exports.h"
#include "run/pass_cycle.h"
#include "run/summary.h"
#include "spectrum/estimate.h"

namespace {

// The dialog's answers in the order it asks for them. The upper band edge, when not given, is
// the printed range's upper end: known only once the dialog has derived it.
std::vector<std::optional<std::string>> answers;
size_t next_answer = 0;
std::string current_answer;

std::string_view NextAnswer() {
  // The dialog asks for a fixed number of lines; one more would be the end of the input.
  if (next_answer >= answers.size()) RunError(kErrorEndOfInput);
  const std::optional<std::string>& a = answers[next_answer++];
  current_answer = a ? *a : std::to_string(AnalysisState.RangeHighHz);
  return current_answer;
}

}  // namespace

int RunOneShot(const CommandLine& command) {
  ReportOnStandardError();
  answers = {command.samples,
             command.skips,
             command.offset,
             std::string(command.squared ? "S" : "N"),
             command.band_low.value_or("0"),
             command.band_high,
             command.file == "-" ? std::string() : command.file};
  next_answer = 0;
  ConsoleOpenScripted(NextAnswer);
  PresenterChooseOffScreen();
  SetExportNames(command.png, command.csv);

  RunPassSteps();

  const AnalysisRecord& st = AnalysisState;
  const PeakFound peak = LastPeak();
  const long double estimate = peak.found ? EstimatePeakHz(peak.bin) : 0.0L;
  const std::string summary =
      FormatSummary(peak.found, st.PeakBin, peak.bin, estimate, st.RecordSpan, st.PeakMagnitude);
  if (const int err = WriteAll(STDOUT_FILENO, summary); err != 0) {
    const std::string message =
        std::string("specan: cannot write the summary: ") + std::strerror(err) + "\n";
    WriteAll(STDERR_FILENO, message);
    return kStatusOutputFailed;
  }
  return kStatusNormal;
}
