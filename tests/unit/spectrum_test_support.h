// SPDX-License-Identifier: MIT
// Setting up a transform for the spectrum tests: sizes, conditioned random bytes in either
// kind (the conditioning formulas written out here), and the run-ending status.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/analysis_state.h"
#include "core/cpu_path.h"
#include "core/numeric.h"
#include "tests/fake/fake_platform.h"

namespace spectrum_test {

inline void SetSize(int16_t n) {
  AnalysisState.NumSamples = n;
  AnalysisState.NumStages = static_cast<int16_t>(RoundToInt(Ln(n) / Ln(2.0L)));
}

// Normal kind (d / 128) / N, squared kind ((d * d) / 128 - 128) / N; imaginary parts zero.
inline void ConditionRandom(uint32_t seed, bool squared) {
  std::mt19937 gen(seed);
  const int16_t n = AnalysisState.NumSamples;
  WriteTransformArrays([&](float* re, float* im) {
    for (int32_t i = 0; i < n; ++i) {
      const int16_t d = static_cast<int16_t>(static_cast<int32_t>(gen() & 0xffu) - 128);
      re[i] = squared ? static_cast<float>(((d * d) / 128.0L - 128.0L) / n)
                      : static_cast<float>((d / 128.0L) / n);
      im[i] = 0.0f;
    }
  });
}

using fake::StatusOf;

// A CPU path and the name SPECAN_CPU gives it.
struct CpuPathChoice {
  CpuPath path;
  const char* name;
};
// The paths this processor offers, the portable one first.
inline std::vector<CpuPathChoice> OfferedCpuPaths() {
  const CpuPathChoice all[] = {{CpuPath::kPortable, "portable"},
                               {CpuPath::kAvx2, "avx2"},
                               {CpuPath::kAvx2Fma, "avx2-fma"}};
  std::vector<CpuPathChoice> offered;
  for (const CpuPathChoice& choice : all) {
    if (choice.path <= ProcessorCpuPath()) offered.push_back(choice);
  }
  return offered;
}
// Takes a path for its lifetime, then again the one the environment chose.
class ScopedCpuPath {
 public:
  explicit ScopedCpuPath(const CpuPathChoice& choice) { ChooseCpuPath(choice.name); }
  ~ScopedCpuPath() { ChooseCpuPath(std::getenv("SPECAN_CPU")); }
  ScopedCpuPath(const ScopedCpuPath&) = delete;
  ScopedCpuPath& operator=(const ScopedCpuPath&) = delete;
};

}  // namespace spectrum_test
