// SPDX-License-Identifier: MIT
#include "run/one_shot.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "core/analysis_state.h"
#include "core/numeric.h"
#include "core/run_error.h"
#include "platform/terminal/console.h"
#include "platform/present/present.h"
#include "platform/os/write_all.h"
#include "run/exports.h"
#include "run/pass_cycle.h"
#include "run/summary.h"
#include "signal/loading.h"
#include "spectrum/estimate.h"

namespace {

// The dialog's answers in the order it asks for them. The upper band edge, when not given, is
// the printed range's upper end: known only once the dialog has derived it.
std::vector<std::optional<std::string>> answers;
constexpr size_t kBandLowAnswer = 4;  // Min FFT Freq
size_t next_answer = 0;
std::string current_answer;

std::string_view NextAnswer() {
  // The dialog asks for a fixed number of lines; one more would be the end of the input.
  if (next_answer >= answers.size()) RunError(kErrorEndOfInput);
  const size_t index = next_answer++;
  const std::optional<std::string>& a = answers[index];
  if (a) {
    current_answer = *a;
  } else if (index == kBandLowAnswer) {
    current_answer = std::to_string(LowestBandHz(AnalysisState.RecordSpan));
  } else {
    current_answer = std::to_string(AnalysisState.RangeHighHz);
  }
  return current_answer;
}

}  // namespace

int32_t LowestBandHz(float record_span) {
  const long double t = record_span;
  // The dialog's own conversion of a typed frequency to its bin.
  int32_t hz = 1;
  while (RoundToInt(hz * t) < 1) ++hz;
  return hz;
}

int RunOneShot(const CommandLine& command) {
  ReportOnStandardError();
  answers = DialogAnswers(command);
  next_answer = 0;
  SetSampleReading({command.raw, command.start_seconds, true});
  ConsoleOpenScripted(NextAnswer);
  PresenterChooseOffScreen();
  SetExportNames(command.png, command.csv);

  RunPassSteps();

  const AnalysisRecord& a = AnalysisState;
  const PeakFound peak = LastPeak();
  const long double estimate = peak.found ? EstimatePeakHz(peak.bin) : 0.0L;
  const SampleSource& source = LastSampleSource();
  const std::string summary =
      (source.decoded ? FormatSource(source.format.name, source.format.rate,
                                     source.format.channels, source.format.Seconds(),
                                     source.start_seconds)
                      : std::string()) +
      FormatSummary(peak.found, a.PeakBin, peak.bin, estimate, a.RecordSpan, a.PeakMagnitude);
  if (const int err = WriteAll(STDOUT_FILENO, summary); err != 0) {
    const std::string message =
        std::string("specan: cannot write the summary: ") + std::strerror(err) + "\n";
    WriteAll(STDERR_FILENO, message);
    return kStatusOutputFailed;
  }
  return kStatusNormal;
}
