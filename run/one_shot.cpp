// SPDX-License-Identifier: MIT
#include "run/one_shot.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "core/analysis_state.h"
#include "core/run_error.h"
#include "platform/terminal/scripted_console.h"
#include "platform/terminal/terminal_signals.h"
#include "platform/present/present.h"
#include "platform/os/write_all.h"
#include "run/exports.h"
#include "run/pass_cycle.h"
#include "run/summary.h"
#include "spectrum/estimate.h"

namespace {

// The dialog's answers as the script of the console. The upper band edge, when not given, is
// the printed range's upper end, which the dialog derives before it asks for the band.
std::vector<ScriptLine> Script(const CommandLine& command) {
  std::vector<ScriptLine> lines;
  for (const std::optional<std::string>& answer : DialogAnswers(command)) {
    lines.push_back(answer ? ScriptLine{*answer} : ScriptLine{{}, &AnalysisState.RangeHighHz});
  }
  return lines;
}

}  // namespace

int RunOneShot(const CommandLine& command) {
  ReportOnStandardError();
  ConsoleOpenScripted(Script(command));
  InstallFatalSignals();
  PresenterChooseOffScreen();
  SetExportNames(command.png, command.csv);

  RunPassSteps();
  WriteAll(STDERR_FILENO, NotSpectrumWarning(AnalysisState.NumSamples));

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
