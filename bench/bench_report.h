// SPDX-License-Identifier: MIT
// What the benchmark's tables are made of: every repetition's time kept by benchmark and size,
// their median and spread, and what the machine and FFTW are.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// A benchmark's repetitions are registered as NAME/round:R, one per round, so that the rounds
// of FFTW and of each measured function alternate. The reporter keeps each round's time per
// iteration (ns) under NAME followed by the benchmark's arguments (BM_ComputeFft/1024).
class RoundsReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // The times of NAME by round, in the order they ran; empty when it did not run.
  const std::vector<double>& Times(const std::string& name) const;
  // Round by round: a[i] / b[i] over the rounds both have.
  std::vector<double> Ratios(const std::string& a, const std::string& b) const;

 private:
  std::map<std::string, std::vector<double>> times_;
};

std::string RoundName(const std::string& name, int round);

struct Spread {
  double median, low, high;  // 0 when there is nothing
  bool empty;
};
Spread SpreadOf(std::vector<double> values);

// "3.05x (2.98-3.20)" for ratios, "15.2 us (14.9-16.0)" for times in ns.
std::string RatioText(const Spread& s);
std::string MicrosecondsText(const Spread& s);

// The CPU's name, family and model from cpuid, whether it has AVX2, FMA and AVX-512F, and
// whether a hypervisor runs it.
std::string CpuDescription();
// FFTW's version string, which names the SIMD code it was built with, and what that means.
std::string FftwDescription();

// Runs a program with its standard output to /dev/null and returns its exit status (128 when
// it did not exit: a signal).
int RunQuietly(const std::vector<std::string>& args);

// The fastest time per iteration of each benchmark, in seconds, under its name followed by its
// arguments (BM_Mp3PassFrom/start:0).
class FastestReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> fastest;
  void ReportRuns(const std::vector<Run>& runs) override;
};

// benchmark::Initialize, with `repetitions` repetitions unless the command line gives some.
void InitializeWithRepetitions(int argc, char** argv, int repetitions);
