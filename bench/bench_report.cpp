// SPDX-License-Identifier: MIT
#include "bench/bench_report.h"

#include <fcntl.h>
#include <fftw3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// Collects benchmark times, condenses them into medians and ranges, and describes the machine and
// FFTW for the tables. Both reporters pick the usable runs out of what the library reports, file
// them under a name that later lookups must spell the same way, and then pass everything on to the
// console reporter. RoundsReporter keeps a time for every round, which Ratios and SpreadOf work
// on, while FastestReporter keeps one minimum per name. RunQuietly and InitializeWithRepetitions
// serve benchmarks that time whole programs.
void RoundsReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // Aggregates such as mean and median arrive here as runs too; counting them would mix derived
    // values with measured ones.
    if (run.run_type != Run::RT_Iteration || run.iterations <= 0 || run.error_occurred) continue;
    std::string name = run.run_name.function_name;
    // Takes off what RoundName added, so that all rounds share one key: BM_FftwExec/again/round:3
    // with argument 1024 is kept as BM_FftwExec/again/1024.
    const size_t round = name.rfind("/round:");
    if (round != std::string::npos) name.erase(round);
    if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
    // The adjusted time is per iteration in the run's own unit, and the multiplier is that unit's
    // count in a second: 15.2 us gives 15.2 * 1e9 / 1e6 = 15200 ns.
    const double ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    times_[name].push_back(ns);
  }
  ConsoleReporter::ReportRuns(runs);
}

const std::vector<double>& RoundsReporter::Times(const std::string& name) const {
  // Static, so the reference returned for an unknown name stays valid.
  static const std::vector<double> none;
  const auto it = times_.find(name);
  return it == times_.end() ? none : it->second;
}

std::vector<double> RoundsReporter::Ratios(const std::string& a, const std::string& b) const {
  const std::vector<double>& x = Times(a);
  const std::vector<double>& y = Times(b);
  std::vector<double> ratios;
  // Pairs by position and ignores the surplus of the longer list.
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    if (y[i] > 0.0) ratios.push_back(x[i] / y[i]);
  }
  return ratios;
}

// The suffix must stay the one ReportRuns searches for, or each round would get a key of its own.
std::string RoundName(const std::string& name, int round) {
  return name + "/round:" + std::to_string(round);
}

Spread SpreadOf(std::vector<double> values) {
  if (values.empty()) return {0.0, 0.0, 0.0, true};
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // An even count takes the mean of the middle two: 1, 2, 4, 10 gives 3.
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
  return {median, values.front(), values.back(), false};
}

std::string RatioText(const Spread& s) {
  if (s.empty) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.2fx (%.2f-%.2f)", s.median, s.low, s.high);
  return text;
}

std::string MicrosecondsText(const Spread& s) {
  if (s.empty) return "-";
  char text[64];
  // The highest value picks the format for all three numbers, so they share one precision; from
  // 100 us up the decimals go.
  const bool small = s.high < 100'000.0;
  std::snprintf(text, sizeof text, small ? "%.1f us (%.1f-%.1f)" : "%.0f us (%.0f-%.0f)",
                s.median / 1000.0, s.low / 1000.0, s.high / 1000.0);
  return text;
}

std::string CpuDescription() {
  std::string name = "unknown CPU";
  std::string features;
#if defined(__x86_64__) || defined(__i386__)
  // Three leaves of four 4-byte registers hold the 48 characters of the brand string.
  unsigned regs[12] = {};
  if (__get_cpuid(0x80000000u, &regs[0], &regs[1], &regs[2], &regs[3]) && regs[0] >= 0x80000004u) {
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      __get_cpuid(0x80000002u + leaf, &regs[4 * leaf], &regs[4 * leaf + 1], &regs[4 * leaf + 2],
                  &regs[4 * leaf + 3]);
    }
    // The extra byte keeps the text terminated even when all 48 are used.
    char brand[49] = {};
    std::memcpy(brand, regs, 48);
    name = brand;
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
  }
  unsigned a = 0, b = 0, c = 0, d = 0;
  const bool hypervisor = __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 31));
  // A hypervisor may give only a short name ("AMD EPYC"); the family and model tell more.
  const unsigned base_family = (a >> 8) & 0xf;
  // The extended family is added only to a base of 15: 15 + 10 gives family 25.
  const unsigned family = base_family == 0xf ? base_family + ((a >> 20) & 0xff) : base_family;
  // The extended model forms the upper four bits: 1 above a base model of 1 gives 17.
  const unsigned model = ((a >> 4) & 0xf) | (base_family >= 0x6 ? ((a >> 16) & 0xf) << 4 : 0);
  name += ", family " + std::to_string(family) + " model " + std::to_string(model);
  __builtin_cpu_init();
  auto yes = [](bool v) { return v ? "yes" : "no"; };
  features = std::string("AVX2 ") + yes(__builtin_cpu_supports("avx2")) + ", FMA " +
             yes(__builtin_cpu_supports("fma")) + ", AVX-512F " +
             yes(__builtin_cpu_supports("avx512f")) + (hypervisor ? ", under a hypervisor" : "");
#else
  features = "not an x86 CPU";
#endif
  return name + " (" + features + ")";
}

std::string FftwDescription() {
  // "fftw-3.3.10-sse2-avx": after the version, the SIMD extensions FFTW was configured with
  // ("avx2", "avx512", "avx-128-fma", ... when it has that code).
  const std::string version = fftwf_version;
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    const size_t dash = version.find('-', from);
    // At the last part dash is npos, and substr then takes all that is left.
    parts.push_back(version.substr(from, dash - from));
    if (dash == std::string::npos) break;
    from = dash + 1;
  }
  std::string simd;
  bool avx2 = false, avx512 = false;
  // The first two parts are "fftw" and the version number. Whole parts are compared, so "avx" does
  // not count as AVX2.
  for (size_t i = 2; i < parts.size(); ++i) {
    simd += (simd.empty() ? "" : " ") + parts[i];
    avx2 = avx2 || parts[i] == "avx2";
    avx512 = avx512 || parts[i] == "avx512";
  }
  return version + " (SIMD code: " + (simd.empty() ? "none" : simd) + "; AVX2 " +
         (avx2 ? "yes" : "no") + ", AVX-512 " + (avx512 ? "yes" : "no") + ")";
}

// Runs the program with its output to /dev/null and returns its exit status.
int RunQuietly(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Only standard output is redirected; the child's error messages still appear.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // No search along PATH: the first argument must be the program's path.
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which would otherwise run and be flushed twice.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void FastestReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
    const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
    const std::string& args = run.run_name.args;
    const std::string name = run.run_name.function_name + (args.empty() ? "" : "/" + args);
    // emplace leaves an existing entry alone, so the next line lowers it only for a faster run:
    // 2.6, 2.4, 2.5 ends at 2.4.
    auto [it, added] = fastest.emplace(name, seconds);
    if (!added && seconds < it->second) it->second = seconds;
  }
  ConsoleReporter::ReportRuns(runs);
}

void InitializeWithRepetitions(int argc, char** argv, int repetitions) {
  // Kept for the run: benchmark reads its flags from these strings.
  static std::vector<char*> args;
  static std::string given_repetitions;
  args.assign(argv, argv + argc);
  bool given = false;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  for (char* a : args) given = given || std::string(a).rfind("--benchmark_repetitions", 0) == 0;
  if (!given) {
    given_repetitions = "--benchmark_repetitions=" + std::to_string(repetitions);
    args.push_back(given_repetitions.data());
  }
  int count = static_cast<int>(args.size());
  // Initialize removes the flags it knows from this copy, so the caller's argc and argv keep them.
  benchmark::Initialize(&count, args.data());
}
