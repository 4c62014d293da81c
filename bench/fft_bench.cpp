// SPDX-License-Identifier: MIT
// ComputeFft and a whole pass of computation (the program's own steps in the program's order:
// ConditionSamples of random bytes in the normal kind, ComputeFft, FindPeak over the band
// 0..N/2, then every magnitude of the band as the plot reads them)
// beside FFTW's single-precision in-place complex transform of the same size, with the ratios
// printed at the end.
//
// FFTW runs a plan made with FFTW_MEASURE, in place, and only its execution is timed (the
// values grow from one execution to the next; FFTW's speed does not depend on them). Ours
// copies RealPart/ImagPart in before every transform, since the exact path's speed does
// depend on the values (tiny ones take a slower path).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis_state.h"
#include "signal/conditioning.h"
#include "spectrum/fft.h"
#include "spectrum/peak.h"
#include "tests/testing/spectrum_testing.h"

namespace {

constexpr int kSizes[] = {1024, 2048, 4096};
// The ratios to FFTW that ComputeFft and the whole pass should stay within, at every size.
constexpr double kFftTarget = 3.5;
constexpr double kPassTarget = 4.5;

int16_t StagesOf(int n) {
  int16_t stages = 0;
  while ((1 << stages) < n) ++stages;
  return stages;
}

// Random sample bytes, the same in every run.
const std::array<uint8_t, kSampleBufferSize>& RandomBytes() {
  static const std::array<uint8_t, kSampleBufferSize> bytes = [] {
    std::array<uint8_t, kSampleBufferSize> b{};
    std::mt19937 gen(20240611);
    for (uint8_t& v : b) v = static_cast<uint8_t>(gen() & 0xffu);
    return b;
  }();
  return bytes;
}

void SetUpPass(int n) {
  AnalysisState.NumSamples = static_cast<int16_t>(n);
  AnalysisState.NumStages = StagesOf(n);
  AnalysisState.DataSkips = 1;
  AnalysisState.OffsetSamples = 0;
  AnalysisState.FftKind = 1;
  AnalysisState.SampleBuffer = RandomBytes();
  AnalysisState.MinBin = 0;
  AnalysisState.MaxBin = static_cast<int16_t>(n / 2);
  ConditionSamples();
}

void BM_ComputeFft(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SetUpPass(n);
  const AnalysisRecord input = AnalysisState;
  ComputeFft();  // builds the size's tables, as the first pass of a size does
  for (auto _ : state) {
    WriteTransformArrays([&](float* re, float* im) {
      std::copy_n(input.RealPart.begin(), n, re);
      std::copy_n(input.ImagPart.begin(), n, im);
    });
    ComputeFft();
    benchmark::DoNotOptimize(AnalysisState.RealPart.data());
    benchmark::ClobberMemory();
  }
}

void BM_ComputeFftReference(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SetUpPass(n);
  const AnalysisRecord input = AnalysisState;
  for (auto _ : state) {
    WriteTransformArrays([&](float* re, float* im) {
      std::copy_n(input.RealPart.begin(), n, re);
      std::copy_n(input.ImagPart.begin(), n, im);
    });
    ComputeFftReference();
    benchmark::DoNotOptimize(AnalysisState.RealPart.data());
    benchmark::ClobberMemory();
  }
}

void BM_WholePass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SetUpPass(n);
  ComputeFft();
  for (auto _ : state) {
    ConditionSamples();
    ComputeFft();
    FindPeak();
    uint32_t seen = 0;  // the plot's magnitudes of the band, each read once
    for (float magnitude : BandMagnitudes()) seen ^= std::bit_cast<uint32_t>(magnitude);
    benchmark::DoNotOptimize(seen);
    benchmark::DoNotOptimize(AnalysisState.PeakBin);
  }
}

// The parts of the whole pass on their own, for finding where its time goes.
void BM_ConditionSamples(benchmark::State& state) {
  SetUpPass(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ConditionSamples();
    benchmark::DoNotOptimize(AnalysisState.RealPart.data());
    benchmark::ClobberMemory();
  }
}

void BM_PeakAndMagnitudes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SetUpPass(n);
  ComputeFft();
  for (auto _ : state) {
    FindPeak();
    uint32_t seen = 0;
    for (float magnitude : BandMagnitudes()) seen ^= std::bit_cast<uint32_t>(magnitude);
    benchmark::DoNotOptimize(seen);
    benchmark::DoNotOptimize(AnalysisState.PeakBin);
  }
}

struct FftwBuffers {
  fftwf_complex* data;
  std::vector<float> input;  // interleaved
  fftwf_plan plan;
  explicit FftwBuffers(int n) : input(2 * static_cast<size_t>(n)) {
    data = fftwf_alloc_complex(static_cast<size_t>(n));
    // Measuring overwrites the buffer; the input is copied in afterwards.
    plan = fftwf_plan_dft_1d(n, data, data, FFTW_FORWARD, FFTW_MEASURE);
    SetUpPass(n);
    for (int i = 0; i < n; ++i) {
      input[2 * static_cast<size_t>(i)] = AnalysisState.RealPart[i];
      input[2 * static_cast<size_t>(i) + 1] = AnalysisState.ImagPart[i];
    }
    std::copy(input.begin(), input.end(), reinterpret_cast<float*>(data));
  }
  ~FftwBuffers() {
    fftwf_destroy_plan(plan);
    fftwf_free(data);
  }
};

void BM_FftwExec(benchmark::State& state) {
  FftwBuffers fftw(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    fftwf_execute(fftw.plan);
    benchmark::DoNotOptimize(fftw.data);
    benchmark::ClobberMemory();
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : kSizes) b->Arg(n);
}

BENCHMARK(BM_FftwExec)->Apply(Sizes);
BENCHMARK(BM_ComputeFft)->Apply(Sizes);
BENCHMARK(BM_WholePass)->Apply(Sizes);
BENCHMARK(BM_ConditionSamples)->Apply(Sizes);
BENCHMARK(BM_PeakAndMagnitudes)->Apply(Sizes);
BENCHMARK(BM_ComputeFftReference)->Apply(Sizes);

// The console report, and each benchmark's time per iteration kept for the ratios: with
// repetitions, the fastest one, the least disturbed by whatever else the machine runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        const double t = run.GetAdjustedRealTime();
        const auto [it, added] = times_.try_emplace(run.benchmark_name(), t);
        if (!added && t < it->second) it->second = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Time(const std::string& name, int n) const {
    const auto it = times_.find(name + "/" + std::to_string(n));
    return it == times_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Five repetitions unless asked otherwise: the table takes the fastest of each.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  if (std::none_of(args.begin(), args.end(), [](const char* a) {
        return std::string_view(a).starts_with("--benchmark_repetitions");
      })) {
    args.insert(args.begin() + 1, repetitions.data());
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  argc = count;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios to FFTW float (FFTW_MEASURE, in place, execute only) in this run,\n"
              "of the fastest repetition of each:\n");
  std::printf("%6s %12s %12s %12s %12s %12s %12s\n", "N", "FFTW us", "ComputeFft", "target",
              "whole pass", "target", "plain");
  bool met = true;
  for (int n : kSizes) {
    const double fftw = reporter.Time("BM_FftwExec", n);
    if (fftw <= 0.0) continue;
    auto ratio = [&](const char* name) {
      const double t = reporter.Time(name, n);
      return t <= 0.0 ? -1.0 : t / fftw;
    };
    auto text = [](double r) {
      char out[24];
      if (r < 0.0) return std::string("-");
      std::snprintf(out, sizeof out, "%.2fx", r);
      return std::string(out);
    };
    const double fft = ratio("BM_ComputeFft");
    const double pass = ratio("BM_WholePass");
    met = met && fft >= 0.0 && fft <= kFftTarget && pass >= 0.0 && pass <= kPassTarget;
    std::printf("%6d %12.3f %12s %12s %12s %12s %12s\n", n, fftw / 1000.0, text(fft).c_str(),
                text(kFftTarget).c_str(), text(pass).c_str(), text(kPassTarget).c_str(),
                text(ratio("BM_ComputeFftReference")).c_str());
  }
  std::printf("targets %s\n", met ? "met" : "NOT met");
  benchmark::Shutdown();
  return 0;
}
