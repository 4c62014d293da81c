// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "core/analysis_state.h"
#include "core/numeric.h"
#include "run/pass_cycle.h"
#include "core/run_error.h"

#ifndef SPECAN_VERSION
#define SPECAN_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage = "usage: specan [--help | --version]\n";

constexpr const char* kHelp =
    "usage: specan [--help | --version]\n"
    "\n"
    "Interactive spectrum analyser for files of raw unsigned 8-bit samples (128 = zero level,\n"
    "4096 samples per 0.2485 s). Each pass asks for the number of samples, the decimation step,\n"
    "the offset, normal or squared analysis, the band of interest and the file (an empty name\n"
    "reads standard input), transforms the samples and shows the waveform, the band's spectrum\n"
    "and its strongest frequency. Any key starts the next pass; the break key (Ctrl+C) ends\n"
    "the run.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return kStatusNormal;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::printf("specan %s\n", SPECAN_VERSION);
      return kStatusNormal;
    }
    std::fputs(kUsage, stderr);
    return kStatusUsage;
  }
  // The arithmetic is the 80-bit extended format's, rounded to nearest at full precision in
  // both units; without it the results would differ.
  if (!PrepareFloatEnvironment()) {
    std::fputs("Numeric co-processor required\n", stdout);
    return kStatusNoCoprocessor;
  }
  ResetAnalysisState();
  ConsoleOpen();
  RunPasses();
}
