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
#include "platform/terminal/scripted_console.h"
#include "platform/terminal/terminal_signals.h"
#include "platform/present/present.h"
#include "platform/os/write_all.h"
#include "run/exports.h"
#include "run/pass_cycle.h"
#include "run/summary.h"
#include "signal/loading.h"
#include "spectrum/estimate.h"

namespace {

constexpr size_t kBandLowAnswer = 4;  // Min FFT Freq

int32_t LowestBandOfThisPass() { return LowestBandHz(AnalysisState.RecordSpan); }

}  // namespace

// The band's edges, when not given, come from the covered range, which the dialog derives
// before it asks for the band: the lowest whole hertz above bin 0, and the printed range's
// upper end.
std::vector<ScriptLine> DialogScript(const CommandLine& command, FileNameAnswer file) {
  std::vector<ScriptLine> lines;
  for (const std::optional<std::string>& answer : DialogAnswers(command, file)) {
    if (answer) {
      lines.push_back(ScriptLine{*answer});
    } else if (lines.size() == kBandLowAnswer) {
      lines.push_back(ScriptLine{{}, nullptr, LowestBandOfThisPass});
    } else {
      lines.push_back(ScriptLine{{}, &AnalysisState.RangeHighHz});
    }
  }
  return lines;
}

int32_t LowestBandHz(float record_span) {
  const long double t = record_span;
  // The dialog's own conversion of a typed frequency to its bin.
  int32_t hz = 1;
  while (RoundToInt(hz * t) < 1) ++hz;
  return hz;
}

int RunOneShot(const CommandLine& command) {
  ReportOnStandardError();
  SetSampleReading({command.raw, command.start_seconds, true});
  ConsoleOpenScripted(DialogScript(command, FileNameAnswer::kGiven));
  // The break ends a pass run from the command line by SIGINT itself, as a script running it
  // in a loop expects; like the other fatal signals it removes what must not be left first.
  InstallFatalSignals();
  InstallBreakAsFatal();
  PresenterChooseOffScreen();
  SetExportNames(command.png, command.csv);

  RunPassSteps();
  WriteAll(STDERR_FILENO, NotSpectrumWarning(AnalysisState.NumSamples));

  const AnalysisRecord& st = AnalysisState;
  const PeakFound peak = LastPeak();
  const long double estimate = peak.found ? EstimatePeakHz(peak.bin) : 0.0L;
  const SampleSource& source = LastSampleSource();
  const std::string summary =
      (source.decoded ? FormatSource(source.format.name, source.format.rate,
                                     source.format.channels, source.format.Seconds(),
                                     source.start_seconds)
                      : std::string()) +
      FormatSummary(peak.found, st.PeakBin, peak.bin, estimate, st.RecordSpan, st.PeakMagnitude);
  if (const int err = WriteAll(STDOUT_FILENO, summary); err != 0)
    OutputFailed(std::string("cannot write the summary: ") + std::strerror(err));
  return kStatusNormal;
}
