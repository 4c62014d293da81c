// SPDX-License-Identifier: MIT
// ComputeFft and a whole pass of computation (the program's own steps in the program's order:
// ConditionSamples of random bytes in the normal kind, ComputeFft, FindPeak over the band
// 0..N/2, then every magnitude of the band as the plot reads them)
// beside FFTW's single-precision in-place complex transform of the same size, with the ratios
// printed at the end. Each round runs, at every size, FFTW right before each of the two that
// are compared with it, so a ratio compares two repetitions run one right after the other; the
// table gives the median of the rounds' ratios and their spread.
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
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_report.h"
#include "bench/fft_bench.h"
#include "core/analysis_state.h"
#include "core/cpu_path.h"
#include "signal/conditioning.h"
#include "spectrum/fft.h"
#include "spectrum/peak.h"
#include "tests/testing/spectrum_testing.h"

namespace {

constexpr int kSizes[] = {1024, 2048, 4096, 16384, 65536};
// Beyond the dialog's sizes (one pass and live) only the transform has a target.
constexpr double kWideFftTarget = 4.0;
// The ratios to FFTW that ComputeFft and the whole pass should stay within, at every size, on
// the AVX-512 path and on the AVX2 path with FMA.
struct Targets {
  double fft, pass;
};
constexpr Targets kAvx512Targets = {2.8, 3.2};
constexpr Targets kAvx2Targets = {3.0, 3.5};

int16_t StagesOf(int n) {
  int16_t stages = 0;
  while ((1 << stages) < n) ++stages;
  return stages;
}

// Random sample bytes, the same in every run.
const std::vector<uint8_t>& RandomBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(kWideSamplesHigh);
    std::mt19937 gen(20240611);
    for (uint8_t& v : b) v = static_cast<uint8_t>(gen() & 0xffu);
    return b;
  }();
  return bytes;
}

void SetUpPass(int n) {
  AnalysisState.WideSizes = true;  // as one pass and live run
  AnalysisState.NumSamples = n;
  AnalysisState.NumStages = StagesOf(n);
  AnalysisState.DataSkips = 1;
  AnalysisState.OffsetSamples = 0;
  AnalysisState.FftKind = 1;
  AnalysisState.SampleBuffer.resize(static_cast<size_t>(PassBufferLength()));
  std::transform(RandomBytes().begin(), RandomBytes().begin() + PassBufferLength(),
                 AnalysisState.SampleBuffer.begin(), ByteToSample);
  AnalysisState.MinBin = 0;
  AnalysisState.MaxBin = n / 2;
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
  }
  ~FftwBuffers() {
    fftwf_destroy_plan(plan);
    fftwf_free(data);
  }
  void Restore() { std::copy(input.begin(), input.end(), reinterpret_cast<float*>(data)); }
};

// One plan per size for the whole run: planned anew in every round, FFTW_MEASURE could pick
// another plan each time.
FftwBuffers& FftwFor(int n) {
  static std::map<int, std::unique_ptr<FftwBuffers>> plans;
  std::unique_ptr<FftwBuffers>& p = plans[n];
  if (!p) p = std::make_unique<FftwBuffers>(n);
  return *p;
}

void BM_FftwExec(benchmark::State& state) {
  FftwBuffers& fftw = FftwFor(static_cast<int>(state.range(0)));
  fftw.Restore();
  for (auto _ : state) {
    fftwf_execute(fftw.plan);
    benchmark::DoNotOptimize(fftw.data);
    benchmark::ClobberMemory();
  }
}

// A benchmark run on the AVX2 path with FMA, whatever path the process took.
template <void (*kFunction)(benchmark::State&)>
void OnAvx2Path(benchmark::State& state) {
  ChooseCpuPath("avx2-fma");
  kFunction(state);
  ChooseCpuPath(std::getenv("SPECAN_CPU"));
}

// Where the process runs the AVX-512 path, the AVX2 path is measured beside it.
bool Avx2PathAlso() { return CurrentCpuPath() == CpuPath::kAvx512; }

}  // namespace

void RegisterFftRound(int round, double min_time) {
  // FFTW right before each function that is compared with it, again before the second.
  using Function = void (*)(benchmark::State&);
  std::vector<std::pair<const char*, Function>> list = {
      {"BM_FftwExec", &BM_FftwExec}, {"BM_ComputeFft", &BM_ComputeFft},
      {"BM_FftwExec/again", &BM_FftwExec}, {"BM_WholePass", &BM_WholePass}};
  if (Avx2PathAlso()) {
    list.insert(list.end(), {{"BM_FftwExec/avx2", &BM_FftwExec},
                             {"BM_ComputeFft/avx2-fma", &OnAvx2Path<BM_ComputeFft>},
                             {"BM_FftwExec/avx2-again", &BM_FftwExec},
                             {"BM_WholePass/avx2-fma", &OnAvx2Path<BM_WholePass>}});
  }
  list.insert(list.end(), {{"BM_ConditionSamples", &BM_ConditionSamples},
                           {"BM_PeakAndMagnitudes", &BM_PeakAndMagnitudes}});
  for (int n : kSizes) {
    for (const auto& [name, function] : list) {
      benchmark::RegisterBenchmark(RoundName(name, round).c_str(), function)
          ->Arg(n)
          ->MinTime(min_time);
    }
  }
}

void RegisterFftReference() {
  for (int n : kSizes) {
    benchmark::RegisterBenchmark("BM_ComputeFftReference", BM_ComputeFftReference)
        ->Arg(n)
        ->MinTime(0.1);
  }
}

namespace {

// The table of one path: `fft` and `pass` name its benchmarks, `fftw` and `fftw_again` the
// FFTW runs right before them. False when a target was not met.
bool PrintPathTable(const RoundsReporter& reporter, const char* path, const std::string& fft_name,
                    const std::string& pass_name, const std::string& fftw_name,
                    const std::string& fftw_again_name, const Targets& targets) {
  std::printf("\nRatios to FFTW float (FFTW_MEASURE, in place, execute only) on the %s path, "
              "round by round: the median of the rounds (lowest-highest)\n", path);
  std::printf("%6s %24s %24s %24s %14s\n", "N", "FFTW", "ComputeFft", "whole pass", "plain");
  bool met = true, any = false;
  for (int n : kSizes) {
    const std::string size = "/" + std::to_string(n);
    std::vector<double> fftw_times = reporter.Times(fftw_name + size);
    const std::vector<double>& again = reporter.Times(fftw_again_name + size);
    fftw_times.insert(fftw_times.end(), again.begin(), again.end());
    const Spread fftw = SpreadOf(fftw_times);
    if (fftw.empty) continue;
    const Spread fft = SpreadOf(reporter.Ratios(fft_name + size, fftw_name + size));
    const Spread pass = SpreadOf(reporter.Ratios(pass_name + size, fftw_again_name + size));
    const Spread plain = SpreadOf(reporter.Times("BM_ComputeFftReference" + size));
    char plain_text[32] = "-";
    if (!plain.empty) std::snprintf(plain_text, sizeof plain_text, "%.0fx", plain.median / fftw.median);
    any = true;
    const bool wide = n > 4096;
    met = met && !fft.empty && fft.median <= (wide ? kWideFftTarget : targets.fft) &&
          (wide || (!pass.empty && pass.median <= targets.pass));
    std::printf("%6d %24s %24s %24s %14s\n", n, MicrosecondsText(fftw).c_str(), RatioText(fft).c_str(),
                RatioText(pass).c_str(), plain_text);
  }
  if (any) {
    std::printf("targets (medians, the %s path): ComputeFft at most %.1fx, the whole pass at most "
                "%.1fx up to 4096; ComputeFft at most %.1fx beyond: %s\n", path, targets.fft,
                targets.pass, kWideFftTarget, met ? "met" : "NOT met");
  }
  return !any || met;
}

}  // namespace

bool PrintFftTable(const RoundsReporter& reporter) {
  const CpuPath taken = CurrentCpuPath();
  const bool avx512 = taken == CpuPath::kAvx512;
  const char* path = avx512                          ? "AVX-512"
                     : taken == CpuPath::kAvx2Fma    ? "AVX2"
                     : taken == CpuPath::kAvx2       ? "AVX2 without FMA"
                                                     : "portable";
  bool met = PrintPathTable(reporter, path, "BM_ComputeFft", "BM_WholePass",
                            "BM_FftwExec", "BM_FftwExec/again", avx512 ? kAvx512Targets : kAvx2Targets);
  if (Avx2PathAlso()) {
    met = PrintPathTable(reporter, "AVX2", "BM_ComputeFft/avx2-fma", "BM_WholePass/avx2-fma",
                         "BM_FftwExec/avx2", "BM_FftwExec/avx2-again", kAvx2Targets) && met;
  }
  return met;
}
