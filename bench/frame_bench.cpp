// SPDX-License-Identifier: MIT
// What a displayed pass costs beyond its computation, on the example recording with the
// end-to-end tests' answers (N 4096, DataSkips 1, offset 0, normal, 0..2000 Hz): the size's
// tables, the waveform, the frame's encoding (sixel or braille text art) at several terminal
// sizes, and a whole pass from the file name to the frame written, later and first (of the raw
// example and of the example as sound files). Frames are written to /dev/null, so a write is
// the system call and not the terminal's drawing.
#include "bench/frame_bench.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/analysis_state.h"
#include "core/numeric.h"
#include "display/spectrum_plot.h"
#include "display/strips.h"
#include "platform/files/files.h"
#include "platform/graphics/graphics.h"
#include "platform/present/braille_art.h"
#include "platform/present/frame_fit.h"
#include "platform/present/present.h"
#include "platform/present/present_choice.h"
#include "platform/present/sixel_encode.h"
#include "signal/conditioning.h"
#include "signal/loading.h"
#include "spectrum/fft.h"
#include "spectrum/fft_tables.h"
#include "spectrum/peak.h"

extern char** environ;

// The surface is drawn, never shown: the benchmark encodes and writes the frame itself.
bool PresenterStart() { return true; }
void PresenterShow(const uint8_t*) {}
void PresenterHide() {}

namespace {

// Targets in microseconds.
constexpr double kTablesTarget = 100.0;
constexpr double kWaveformTarget = 100.0;
constexpr double kSixelTarget = 300.0;
constexpr double kLaterPassTarget = 1000.0;
constexpr double kFirstPassTarget = 1500.0;

std::string ExampleFile() {
  const char* root = std::getenv("SPECAN_ROOT");
  return std::string(root ? root : SPECAN_SOURCE_DIR) + "/examples/tones.u8";
}

// The example as a sound file made at build time: NAME is tones-44k1.wav or tones-44k1.flac.
std::string SoundFile(const char* name) {
  return std::string(SPECAN_BENCH_SOUND_DIR) + "/" + name;
}

int DevNull() {
  static const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

// What the dialog leaves for the example's answers.
void SetExampleAnswers() {
  AnalysisRecord& a = AnalysisState;
  a.NumSamples = 4096;
  a.NumStages = 12;
  a.DataSkips = 1;
  a.OffsetSamples = 0;
  a.FftKind = 1;
  a.RecordSpan = static_cast<float>(0.2485L);
  a.MinFreqHz = 0;
  a.MaxFreqHz = 2000;
  a.MinBin = 0;
  a.MaxBin = static_cast<int16_t>(RoundToInt(2000 * static_cast<long double>(a.RecordSpan)));
}

// From the file name to the frame written: the name check's opening, the reading, the
// computation and the drawing in the pass's order, the sixel frame at 1:1 and its write. The
// console writes nothing here.
bool PassFromFileName(const std::string& name, std::string& out) {
  AnalysisRecord& a = AnalysisState;
  std::fill(a.DataFileName.begin(), a.DataFileName.end(), '\0');
  std::copy_n(name.begin(), std::min(name.size(), a.DataFileName.size() - 1), a.DataFileName.begin());
  const FileResult check = FileOpen(a.DataFileName.data());
  if (check.error != 0) return false;
  FileAwaitWriter(check.handle);
  LoadSamples();
  FileClose(check.handle);
  ConditionSamples();
  ComputeFft();
  FindPeak();
  StartGraphics();
  PlotWaveform();
  PlotSpectrum();
  DrawPeakLabel();
  out.clear();
  SixelEncode(GraphicsPixels(), kScreenWidth, kScreenHeight, out);
  return write(DevNull(), out.data(), out.size()) == static_cast<ssize_t>(out.size());
}

// The example's pass, drawn anew: the other benchmarks leave other samples and drawings.
const uint8_t* ExampleFrame() {
  SetExampleAnswers();
  std::string out;
  return PassFromFileName(ExampleFile(), out) ? GraphicsPixels() : nullptr;
}

void BM_FftTables(benchmark::State& state) {
  const int16_t n = static_cast<int16_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    AnalysisState.NumSamples = 1024;  // another size's tables, so that n's are built anew
    AnalysisState.NumStages = 10;
    FftTablesFor();
    AnalysisState.NumSamples = n;
    AnalysisState.NumStages = static_cast<int16_t>(std::bit_width(static_cast<unsigned>(n)) - 1);
    state.ResumeTiming();
    benchmark::DoNotOptimize(FftTablesFor().cos.data());
  }
}

void BM_PlotWaveform(benchmark::State& state) {
  // Drawn over the example's frame, the trace sets the pixels it has set.
  if (!ExampleFrame()) return state.SkipWithError("no example recording");
  for (auto _ : state) {
    PlotWaveform();
    benchmark::DoNotOptimize(GraphicsPixels());
  }
}

// A terminal of cols x rows cells of cell_width x cell_height pixels, as the sixel presenter
// shows the frame in it.
void BM_SixelFrame(benchmark::State& state) {
  const int cols = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const int cell_width = static_cast<int>(state.range(2));
  const int cell_height = static_cast<int>(state.range(3));
  const uint8_t* frame = ExampleFrame();
  if (!frame) return state.SkipWithError("no example recording");
  static std::array<uint8_t, kScreenWidth * kScreenHeight> bare;
  static std::array<uint8_t, kScreenWidth * kScreenHeight> reduced;
  std::string out;
  out.reserve(256 * 1024);
  for (auto _ : state) {
    const FrameSize size = FitFrame(cols * cell_width, rows * cell_height, cols, rows);
    out.clear();
    if (size.width == kScreenWidth && size.height == kScreenHeight) {
      SixelEncode(frame, kScreenWidth, kScreenHeight, out);
    } else {
      ReduceWithoutTexts(frame, GraphicsTexts(), size.width, size.height, bare.data(),
                         reduced.data());
      DrawTextsAtFullSize(GraphicsTexts(), reduced.data(), size.width, size.height);
      SixelEncode(reduced.data(), size.width, size.height, out);
    }
    benchmark::DoNotOptimize(write(DevNull(), out.data(), out.size()));
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_TextArt(benchmark::State& state) {
  const int cols = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const uint8_t* frame = ExampleFrame();
  if (!frame) return state.SkipWithError("no example recording");
  std::string out;
  out.reserve(320 * 120 * 3 + 120 * 16 + 64);
  for (auto _ : state) {
    const CellGrid grid = TextArtCells(cols, rows);
    out.clear();
    AppendBrailleArt(frame, grid, GraphicsTexts(), out);
    benchmark::DoNotOptimize(write(DevNull(), out.data(), out.size()));
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

// A later pass: the size's tables are kept from the pass before, the pages are in place.
void BM_LaterPass(benchmark::State& state) {
  if (!ExampleFrame()) return state.SkipWithError("no example recording");
  std::string out;
  out.reserve(256 * 1024);
  const std::string name = ExampleFile();
  for (auto _ : state) {
    SetExampleAnswers();
    if (!PassFromFileName(name, out)) return state.SkipWithError("the pass failed");
  }
}

int64_t Nanoseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The first pass of a fresh process: this program started anew with kFirstPassOption, which
// runs one pass of the file name and reports its time from the file name on. For a sound file
// that includes loading the sound module and the libraries it links.
void BM_FirstPass(benchmark::State& state, const std::string& name) {
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) return state.SkipWithError("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), const_cast<char*>(kFirstPassOption), const_cast<char*>(name.c_str()),
                    nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char reply[64] = {};
    ssize_t got = 0;
    for (ssize_t r; got < static_cast<ssize_t>(sizeof reply) - 1 &&
                    (r = read(out[0], reply + got, sizeof reply - 1 - static_cast<size_t>(got))) > 0;)
      got += r;
    close(out[0]);
    int status = 0;
    if (spawned == 0) waitpid(child, &status, 0);
    const long long ns = std::atoll(reply);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || ns <= 0)
      return state.SkipWithError("the first pass failed");
    state.SetIterationTime(static_cast<double>(ns) * 1e-9);
  }
}

}  // namespace

int RunFirstPass(const char* name) {
  if (!PrepareFloatEnvironment()) return 1;
  SetExampleAnswers();
  std::string out;
  out.reserve(256 * 1024);
  const int64_t start = Nanoseconds();
  const bool done = PassFromFileName(name, out);
  const int64_t end = Nanoseconds();
  if (!done) return 1;
  std::printf("%lld\n", static_cast<long long>(end - start));
  return 0;
}

void RegisterFrameRound(int round, double min_time) {
  auto add = [&](const std::string& name, void (*function)(benchmark::State&)) {
    return benchmark::RegisterBenchmark(RoundName(name, round).c_str(), function)
        ->Unit(benchmark::kMicrosecond);
  };
  add("BM_FftTables", BM_FftTables)->Arg(4096)->MinTime(min_time);
  add("BM_PlotWaveform", BM_PlotWaveform)->MinTime(min_time);
  const int terminals[][4] = {
      {107, 38, 6, 13},  // 640x480 at 1:1
      {107, 37, 6, 13},  // 624x468
      {80, 24, 6, 13},   // xterm's default: 396x297
      {50, 15, 10, 22},  // mlterm: 408x306
      {40, 12, 6, 13},   // 240x132 -> 160x120
  };
  for (const auto& t : terminals) {
    add("BM_SixelFrame", BM_SixelFrame)
        ->ArgNames({"cols", "rows", "cw", "ch"})->Args({t[0], t[1], t[2], t[3]})->MinTime(min_time);
  }
  for (const auto& t : {std::pair{80, 24}, std::pair{120, 40}, std::pair{400, 130}}) {
    add("BM_TextArt", BM_TextArt)
        ->ArgNames({"cols", "rows"})
        ->Args({t.first, t.second})
        ->MinTime(min_time);
  }
  add("BM_LaterPass", BM_LaterPass)->MinTime(min_time);
  const std::pair<const char*, std::string> first_passes[] = {
      {"BM_FirstPass", ExampleFile()},
      {"BM_FirstPass/wav", SoundFile("tones-44k1.wav")},
      {"BM_FirstPass/flac", SoundFile("tones-44k1.flac")},
  };
  for (const auto& [label, file] : first_passes) {
    benchmark::RegisterBenchmark(RoundName(label, round).c_str(), BM_FirstPass, file)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->Iterations(20);
  }
}

bool PrintFrameTable(const RoundsReporter& reporter) {
  struct Row {
    const char* what;
    const char* name;
    double target;          // us, 0 for none
    const char* note = "";  // beside a row without a target
  };
  static constexpr const char* kLoadedNote = "sound-file libraries loaded on demand cost more";
  const Row rows[] = {
      {"the size's tables, N = 4096", "BM_FftTables/4096", kTablesTarget},
      {"PlotWaveform, N = 4096", "BM_PlotWaveform", kWaveformTarget},
      {"sixel frame 640x480 (1:1), written", "BM_SixelFrame/cols:107/rows:38/cw:6/ch:13", kSixelTarget},
      {"sixel frame 396x297 (80x24), written", "BM_SixelFrame/cols:80/rows:24/cw:6/ch:13", 0.0},
      {"text art 80x24, written", "BM_TextArt/cols:80/rows:24", 0.0},
      {"a later pass, file name to frame", "BM_LaterPass", kLaterPassTarget},
      {"the first pass of a raw file, file name to frame", "BM_FirstPass", kFirstPassTarget},
      {"the first pass of a WAV (44.1 kHz stereo 16-bit)", "BM_FirstPass/wav", 0.0, kLoadedNote},
      {"the first pass of a FLAC (44.1 kHz stereo 16-bit)", "BM_FirstPass/flac", 0.0, kLoadedNote},
  };
  bool met = true, any = false;
  for (const Row& row : rows) {
    const Spread s = SpreadOf(reporter.Times(row.name));
    if (s.empty) continue;
    if (!any) {
      std::printf("\nA displayed pass (N = 4096, the example, 0..2000 Hz), round by round: the "
                  "median of the rounds (lowest-highest)\n");
    }
    any = true;
    char target[64] = "";
    std::snprintf(target, sizeof target, "%s", row.note);
    if (row.target > 0.0) {
      const bool ok = s.median <= row.target * 1000.0;
      met = met && ok;
      std::snprintf(target, sizeof target, "target %.1f ms: %s", row.target / 1000.0,
                    ok ? "met" : "NOT met");
    }
    std::printf("  %-50s %26s  %s\n", row.what, MicrosecondsText(s).c_str(), target);
  }
  if (any) std::printf("frame targets %s\n", met ? "met" : "NOT met");
  return !any || met;
}
