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
#include "run/scripted_answers.h"
#include "run/summary.h"
#include "spectrum/estimate.h"

int RunOneShot(const CommandLine& command) {
  ReportOnStandardError();
  ScriptDialogAnswers(DialogAnswers(command));
  PresenterChooseOffScreen();
  SetExportNames(command.png, command.csv);

  RunPassSteps();

  const AnalysisRecord& a = AnalysisState;
  const PeakFound peak = LastPeak();
  const long double estimate = peak.found ? EstimatePeakHz(peak.bin) : 0.0L;
  const std::string summary =
      FormatSummary(peak.found, a.PeakBin, peak.bin, estimate, a.RecordSpan, a.PeakMagnitude);
  if (const int err = WriteAll(STDOUT_FILENO, summary); err != 0) {
    const std::string message =
        std::string("specan: cannot write the summary: ") + std::strerror(err) + "\n";
    WriteAll(STDERR_FILENO, message);
    return kStatusOutputFailed;
  }
  return kStatusNormal;
}
