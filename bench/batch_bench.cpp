// SPDX-License-Identifier: MIT
// Many files in one run: the summary of 1000 two-second WAV files by the program in one run
// (specan --summary csv FILE...), in one process and on every core (--jobs), beside a numpy script doing the same job in one process and
// beside 1000 runs of one file each, as a shell loop runs them.
//
// The files (44.1 kHz, 16-bit, mono; a tone of its own and some noise each, 172 MB in all)
// are made once in the folder batch_bench_wav/ of the working folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_report.h"

namespace {

// Builds a set of synthetic WAV files, times child processes that work through them, and prints
// the fastest times side by side. Files() makes the set on its first call and hands out the same
// names afterwards, and main calls it before the benchmarks so that no timing includes the
// writing. The benchmarks start their commands through RunQuietly and turn a nonzero exit status
// into a benchmark error. FastestReporter leaves such runs out, and main prints a line only for
// what has a time.
constexpr int kFiles = 1000;
constexpr int kRate = 44100;
constexpr int kFrames = 2 * kRate;

// WAV numbers are little-endian, so the lowest byte goes first whatever the host's byte order:
// 44100 (0xAC44) becomes 44 AC 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// The bytes depend on the index alone, which seeds the generator and sets the pitch, from 110 Hz
// for file 0 to 7402.7 Hz for file 999.
std::vector<uint8_t> Wav(int index) {
  std::vector<uint8_t> out;
  const uint32_t data = kFrames * 2;
  for (const char* tag : {"RIFF"}) out.insert(out.end(), tag, tag + 4);
  // The RIFF size counts what follows this field: 36 header bytes and 176400 of samples, 176436 in
  // all.
  Put32(out, 36 + data);
  for (const char* tag : {"WAVEfmt "}) out.insert(out.end(), tag, tag + 8);
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 1);  // mono
  Put32(out, kRate);
  Put32(out, kRate * 2);
  Put16(out, 2);
  Put16(out, 16);
  for (const char* tag : {"data"}) out.insert(out.end(), tag, tag + 4);
  Put32(out, data);
  std::mt19937 random(static_cast<unsigned>(index));
  std::normal_distribution<double> noise(0.0, 0.02);
  const double hz = 110.0 + 7.3 * index;
  for (int i = 0; i < kFrames; ++i) {
    const double x = 0.5 * std::sin(2 * M_PI * hz * i / kRate) + noise(random);
    // The tone peaks at 0.5 and the noise has a deviation of 0.02, which leaves wide room before
    // the 16-bit range ends. The cast to unsigned keeps the two's complement bits, so -2 is
    // written as FE FF.
    Put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(x * 32767))));
  }
  return out;
}

const std::vector<std::string>& Files() {
  static const std::vector<std::string> names = [] {
    const std::string folder = "batch_bench_wav";
    mkdir(folder.c_str(), 0777);
    std::vector<std::string> all;
    for (int i = 0; i < kFiles; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%s/take-%04d.wav", folder.c_str(), i);
      all.push_back(name);
      struct stat st{};
      // A file left by an earlier run is kept when it has the full 176444 bytes; one cut short is
      // written again. Only the size is compared, so a change to Wav that keeps the length takes
      // effect only once the folder is deleted.
      if (stat(name, &st) == 0 && st.st_size == 44 + kFrames * 2) continue;
      const std::vector<uint8_t> bytes = Wav(i);
      std::FILE* f = std::fopen(name, "wb");
      if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f))
        std::abort();
    }
    return all;
  }();
  return names;
}

// The names follow the options as separate arguments, and no shell is involved.
std::vector<std::string> With(std::vector<std::string> head) {
  for (const std::string& f : Files()) head.push_back(f);
  return head;
}

// The cores this process may run on, as --jobs counts them by default.
int Cores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

void BM_BatchSpecanOneRun(benchmark::State& state) {
  // The argument list is built outside the timed loop, so the loop measures the child process
  // alone.
  const std::vector<std::string> args = With({SPECAN_BIN, "--jobs", "1", "--summary", "csv"});
  for (auto _ : state)
    if (RunQuietly(args) != 0) state.SkipWithError("specan failed");
}
// Real time is what counts here, since the work happens in a child and not on this process's CPU
// clock. One iteration is already a whole batch; the repetitions come from main.
BENCHMARK(BM_BatchSpecanOneRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_BatchSpecanAllCores(benchmark::State& state) {
  const std::vector<std::string> args =
      With({SPECAN_BIN, "--jobs", std::to_string(Cores()), "--summary", "csv"});
  for (auto _ : state)
    if (RunQuietly(args) != 0) state.SkipWithError("specan failed");
}
BENCHMARK(BM_BatchSpecanAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_BatchNumpy(benchmark::State& state) {
  const std::vector<std::string> args = With({"/usr/bin/python3", SPECAN_NUMPY_BATCH});
  for (auto _ : state)
    if (RunQuietly(args) != 0) state.SkipWithError("numpy_batch.py failed");
}
BENCHMARK(BM_BatchNumpy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_BatchRunEach(benchmark::State& state) {
  for (auto _ : state) {
    // One process per file, so starting and ending the program is paid 1000 times within one
    // iteration.
    for (const std::string& f : Files()) {
      if (RunQuietly({SPECAN_BIN, f}) != 0) {
        state.SkipWithError("specan failed");
        // Leaves only the loop over the files; the error already recorded voids the whole run.
        break;
      }
    }
  }
}
BENCHMARK(BM_BatchRunEach)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);


}  // namespace

int main(int argc, char** argv) {
  InitializeWithRepetitions(argc, argv, 3);
  Files();
  FastestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Gives -1 for a benchmark without a time, because it was filtered out or failed, and the checks
  // for > 0 below then drop its line.
  const auto time = [&](const char* name) {
    const auto it = reporter.fastest.find(name);
    return it == reporter.fastest.end() ? -1.0 : it->second;
  };
  const double one_run = time("BM_BatchSpecanOneRun");
  const double numpy = time("BM_BatchNumpy");
  const double all_cores = time("BM_BatchSpecanAllCores");
  const double each = time("BM_BatchRunEach");
  std::printf("\nCPU: %s\n", CpuDescription().c_str());
  std::printf("%d two-second WAV files (44.1 kHz, 16-bit, mono), fastest of each:\n", kFiles);
  if (one_run > 0)
    std::printf("  specan, one run        %6.2f s  %6.2f ms a file\n", one_run,
                one_run * 1e3 / kFiles);
  if (all_cores > 0)
    std::printf("  specan, %2d jobs        %6.2f s  %6.2f ms a file\n", Cores(), all_cores,
                all_cores * 1e3 / kFiles);
  if (numpy > 0)
    std::printf("  numpy, one process     %6.2f s  %6.2f ms a file\n", numpy, numpy * 1e3 / kFiles);
  if (each > 0)
    std::printf("  specan, a run a file   %6.2f s  %6.2f ms a file\n", each, each * 1e3 / kFiles);
  if (one_run > 0 && numpy > 0)
    std::printf("  one run %.2f of numpy's time (target at most 1.00): %s\n", one_run / numpy,
                one_run <= numpy ? "held" : "MISSED");
  if (all_cores > 0 && numpy > 0)
    std::printf("  one run on %d cores %.2f of numpy's time, %.2fx one job\n", Cores(),
                all_cores / numpy, one_run > 0 ? one_run / all_cores : 0.0);
  benchmark::Shutdown();
  return 0;
}
