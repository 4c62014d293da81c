// SPDX-License-Identifier: MIT
#include "run/one_shot.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "core/analysis_state.h"
#include "core/run_error.h"
#include "platform/console.h"
#include "platform/present.h"
#include "run/exports.h"
#include "run/pass_cycle.h"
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

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string FormatEstimate(long double hz, float record_span) {
  // Half a unit of the last decimal, in bins: 0.5 * 10^-d * |T|.
  const long double span = std::fabs(static_cast<long double>(record_span));
  int decimals = 2;
  long double half_unit = 0.005L;
  while (decimals < 12 && half_unit * span > 0.005L) {
    ++decimals;
    half_unit /= 10;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*Lf", decimals, hz);
  return text;
}

std::string FormatSummary(bool found, int16_t label, int16_t bin, long double estimate_hz,
                          float record_span, float magnitude) {
  if (!found) return "peak: none\n";
  char text[160];
  std::snprintf(text, sizeof text, "peak: %d Hz\nbin: %d\nestimate: %s Hz\nmagnitude: %.9g\n",
                label, bin, FormatEstimate(estimate_hz, record_span).c_str(),
                static_cast<double>(magnitude));
  return text;
}

int RunOneShot(const CommandLine& command) {
  SetReportFd(STDERR_FILENO);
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

  const AnalysisRecord& a = AnalysisState;
  const PeakFound peak = LastPeak();
  const long double estimate = peak.Found ? EstimatePeakHz(peak.Bin) : 0.0L;
  const std::string summary =
      FormatSummary(peak.Found, a.PeakBin, peak.Bin, estimate, a.RecordSpan, a.PeakMagnitude);
  if (!WriteAll(STDOUT_FILENO, summary)) {
    const std::string message =
        std::string("specan: cannot write the summary: ") + std::strerror(errno) + "\n";
    WriteAll(STDERR_FILENO, message);
    return kStatusOutputFailed;
  }
  return kStatusNormal;
}
