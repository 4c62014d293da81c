// SPDX-License-Identifier: MIT
#include <cstdio>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/numeric.h"
#include "core/run_error.h"
#include "platform/terminal/device_console.h"
#include "run/command_line.h"
#include "run/exports.h"
#include "run/live.h"
#include "run/one_shot.h"
#include "run/pass_cycle.h"
#include "signal/loading.h"

int main(int argc, char** argv) {
  const CommandLine command = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (command.action) {
    case CommandLine::kHelp:
      std::fputs(HelpText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? kStatusNormal : kStatusOutputFailed;
    case CommandLine::kVersion:
      std::printf("specan %s\n", SPECAN_VERSION);
      return std::fflush(stdout) == 0 ? kStatusNormal : kStatusOutputFailed;
    case CommandLine::kMalformed:
      std::fprintf(stderr, "specan: %s\n%s", command.problem.c_str(), UsageText().c_str());
      return kStatusUsage;
    case CommandLine::kDialog:
    case CommandLine::kOnePass:
    case CommandLine::kLive:
      break;
  }
  // The arithmetic is the 80-bit extended format's, rounded to nearest at full precision in
  // both units; without it the results would differ.
  if (!PrepareFloatEnvironment()) {
    std::fputs("Numeric co-processor required\n", stdout);
    return kStatusNoCoprocessor;
  }
  ResetAnalysisState();
  if (command.action == CommandLine::kOnePass) return RunOneShot(command);
  if (command.action == CommandLine::kLive) return RunLive(command);
  SetExportNames(command.png, command.csv);
  SetSampleReading({command.raw, command.start_seconds, false});
  ConsoleOpen();
  RunPasses();
}
