// SPDX-License-Identifier: MIT
// Live analysis: the peak track of an hour of raw sound by the program (specan --live, rows to
// /dev/null) beside a numpy script doing the same job (for a sound file, decoding, mixing and
// resampling it too), in the same run; the hour's picture (--spectrogram) beside its track, of
// the raw hour and of the hour as FLAC; and the cost of one live frame (a window's pass, its
// drawing, the sixel encoding and the write); and the program itself on a sixel terminal at the
// stream's pace: its share of a core and each frame's lag.
//
// The hour (59.3 MB) is made once in the build folder: tones that change every few seconds,
// a sweep and some noise, so that the transform meets the values of real sound.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_report.h"
#include "core/analysis_state.h"
#include "core/numeric.h"
#include "display/spectrum_plot.h"
#include "display/strips.h"
#include "platform/graphics/graphics.h"
#include "platform/os/worker_processes.h"
#include "platform/present/frame_fit.h"
#include "platform/present/sixel_encode.h"
#include "run/live_stream.h"
#include "signal/conditioning.h"
#include "spectrum/estimate.h"
#include "spectrum/fft.h"
#include "spectrum/fft_progress.h"
#include "spectrum/peak.h"

// The surface is drawn, never shown.
bool PresenterStart() { return true; }
void PresenterShow(const uint8_t*) {}
void PresenterHide() {}

namespace {

constexpr long double kRate = 4096.0L / 0.2485L;
constexpr int64_t kHourBytes = 59338429;  // round(3600 * 4096 / 0.2485)
constexpr int kN = 4096;
constexpr int kHop = 1024;

std::string HourFile() {
  static const std::string path = [] {
    const std::string name = "live_bench_hour.u8";
    struct stat st{};
    if (stat(name.c_str(), &st) == 0 && st.st_size == kHourBytes) return name;
    std::vector<uint8_t> bytes(static_cast<size_t>(kHourBytes));
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 0.03);
    double phase = 0;
    for (int64_t i = 0; i < kHourBytes; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(kRate);
      const int64_t segment = static_cast<int64_t>(t / 3.7);
      const double hz = segment % 5 == 4 ? 200.0 + 300.0 * std::fmod(t, 3.7)
                                         : 110.0 * static_cast<double>(1 + segment % 23);
      phase += 2 * M_PI * hz / static_cast<double>(kRate);
      const double x = 0.5 * std::sin(phase) + noise(random);
      bytes[static_cast<size_t>(i)] =
          static_cast<uint8_t>(std::clamp(std::lround(128 + 127 * x), 0L, 255L));
    }
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f))
      std::abort();
    return name;
  }();
  return path;
}

void TrackWith(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    if (RunQuietly(args) != 0) state.SkipWithError(("failed: " + args[0]).c_str());
  }
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(WindowCount(kHourBytes, kN, kHop)),
      benchmark::Counter::kIsIterationInvariantRate);
}

// The jobs of a run: one process, or one a core this process may run on.
std::string Jobs(bool all) { return all ? std::to_string(AvailableCores()) : "1"; }

void HourTrack(benchmark::State& state, const std::string& file, bool all_cores) {
  TrackWith(state, {SPECAN_BIN, "--live", "--jobs", Jobs(all_cores), "-n", std::to_string(kN),
                    "--hop", std::to_string(kHop), file});
}

void BM_HourTrackSpecan(benchmark::State& state) { HourTrack(state, HourFile(), false); }
BENCHMARK(BM_HourTrackSpecan)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_HourTrackJobs(benchmark::State& state) { HourTrack(state, HourFile(), true); }
BENCHMARK(BM_HourTrackJobs)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// numpy doing the same job: for a sound file it decodes, mixes and resamples as specan does.
void NumpyTrack(benchmark::State& state, const std::string& file) {
  TrackWith(state, {"/usr/bin/python3", SPECAN_NUMPY_TRACK, file, std::to_string(kN),
                    std::to_string(kHop)});
}

void BM_HourTrackNumpy(benchmark::State& state) { NumpyTrack(state, HourFile()); }
BENCHMARK(BM_HourTrackNumpy)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The same hour as 44.1 kHz 16-bit FLAC, made once by sox from the raw hour.
std::string HourFlac() {
  static const std::string path = [] {
    const std::string name = "live_bench_hour.flac";
    struct stat st{};
    if (stat(name.c_str(), &st) == 0 && st.st_size > 0) return name;
    const std::string command = "sox -D -t raw -e unsigned -b 8 -c 1 -r 16482.897384 " +
                                HourFile() + " -b 16 " + name + ".part.flac rate 44100";
    if (std::system(command.c_str()) != 0 ||
        std::rename((name + ".part.flac").c_str(), name.c_str()) != 0)
      std::abort();
    return name;
  }();
  return path;
}

// The same hour as 44.1 kHz 16-bit WAV, made once by sox from the FLAC.
std::string HourWav() {
  static const std::string path = [] {
    const std::string name = "live_bench_hour.wav";
    struct stat st{};
    if (stat(name.c_str(), &st) == 0 && st.st_size > 0) return name;
    const std::string command = "sox -D " + HourFlac() + " " + name + ".part.wav";
    if (std::system(command.c_str()) != 0 ||
        std::rename((name + ".part.wav").c_str(), name.c_str()) != 0)
      std::abort();
    return name;
  }();
  return path;
}

// A 50-minute MP3 (128 kb/s, made once by ffmpeg from the FLAC hour), one pass from its
// beginning and one from near its end: MPEG audio has no index, so the decoder finds a point
// by walking every frame's header before it.
std::string FiftyMinuteMp3() {
  static const std::string path = [] {
    const std::string name = "live_bench_50min.mp3";
    struct stat st{};
    if (stat(name.c_str(), &st) == 0 && st.st_size > 0) return name;
    const std::string command = "ffmpeg -v error -y -i " + HourFlac() +
                                " -t 3000 -c:a libmp3lame -b:a 128k -f mp3 " + name + ".part";
    if (std::system(command.c_str()) != 0 ||
        std::rename((name + ".part").c_str(), name.c_str()) != 0)
      std::abort();
    return name;
  }();
  return path;
}

void BM_Mp3PassFrom(benchmark::State& state) {
  const std::vector<std::string> args = {SPECAN_BIN, "--start", std::to_string(state.range(0)),
                                         FiftyMinuteMp3()};
  for (auto _ : state) {
    if (RunQuietly(args) != 0) state.SkipWithError("specan failed");
  }
}
BENCHMARK(BM_Mp3PassFrom)->ArgName("start")->Arg(0)->Arg(2990)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(5);

// The picture of the hour (--spectrogram) beside its track, raw and FLAC: the same windows.
void HourPicture(benchmark::State& state, const std::string& file, bool all_cores) {
  TrackWith(state, {SPECAN_BIN, "--spectrogram", "live_bench_hour.png", "--jobs",
                    Jobs(all_cores), "-n", std::to_string(kN), "--hop", std::to_string(kHop),
                    file});
}

void BM_HourSpectrogramSpecan(benchmark::State& state) { HourPicture(state, HourFile(), false); }
BENCHMARK(BM_HourSpectrogramSpecan)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_HourSpectrogramJobs(benchmark::State& state) { HourPicture(state, HourFile(), true); }
BENCHMARK(BM_HourSpectrogramJobs)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_HourWavTrackSpecan(benchmark::State& state) { HourTrack(state, HourWav(), false); }
BENCHMARK(BM_HourWavTrackSpecan)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_HourWavTrackJobs(benchmark::State& state) { HourTrack(state, HourWav(), true); }
BENCHMARK(BM_HourWavTrackJobs)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_HourFlacTrackSpecan(benchmark::State& state) { HourTrack(state, HourFlac(), false); }
BENCHMARK(BM_HourFlacTrackSpecan)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_HourFlacTrackJobs(benchmark::State& state) { HourTrack(state, HourFlac(), true); }
BENCHMARK(BM_HourFlacTrackJobs)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_HourWavTrackNumpy(benchmark::State& state) { NumpyTrack(state, HourWav()); }
BENCHMARK(BM_HourWavTrackNumpy)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_HourFlacTrackNumpy(benchmark::State& state) { NumpyTrack(state, HourFlac()); }
BENCHMARK(BM_HourFlacTrackNumpy)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_HourFlacSpectrogramSpecan(benchmark::State& state) {
  HourPicture(state, HourFlac(), false);
}
BENCHMARK(BM_HourFlacSpectrogramSpecan)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

int DevNull() {
  static const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

// One live frame as the program makes it: the newest span into the buffer, the pass, the
// drawing, the sixel of the frame fitted to a terminal of cols x rows cells of 6x13 pixels,
// and its write. Each frame is of another span of the hour.
void BM_LiveFrame(benchmark::State& state) {
  const int cols = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  std::FILE* f = std::fopen(HourFile().c_str(), "rb");
  std::vector<uint8_t> minute(static_cast<size_t>(60 * kRate));
  if (!f || std::fread(minute.data(), 1, minute.size(), f) != minute.size()) std::abort();
  std::fclose(f);
  AnalysisRecord& a = AnalysisState;
  ResetAnalysisState();
  SetFftProgressShown(false);
  a.NumSamples = kN;
  a.NumStages = 12;
  a.DataSkips = 1;
  a.OffsetSamples = 0;
  a.FftKind = 1;
  a.RecordSpan = static_cast<float>(0.2485L);
  a.MinBin = 1;
  a.MaxBin = kN / 2;
  static std::array<uint8_t, kScreenWidth * kScreenHeight> bare;
  static std::array<uint8_t, kScreenWidth * kScreenHeight> reduced;
  std::string out;
  out.reserve(256 * 1024);
  size_t start = 0;
  for (auto _ : state) {
    start = (start + 1637) % (minute.size() - kN);
    std::transform(minute.begin() + static_cast<std::ptrdiff_t>(start),
                   minute.begin() + static_cast<std::ptrdiff_t>(start + kN), a.SampleBuffer.begin(),
                   ByteToSample);
    ConditionSamples();
    ComputeFft();
    FindPeak();
    benchmark::DoNotOptimize(EstimatePeakHz(a.PeakBin));
    StartGraphics();
    PlotWaveform();
    PlotSpectrum();
    DrawPeakLabel();
    const FrameSize size = FitFrame(cols * 6, rows * 13, cols, rows);
    out.clear();
    if (size.width == kScreenWidth && size.height == kScreenHeight) {
      SixelEncode(GraphicsPixels(), kScreenWidth, kScreenHeight, out);
    } else {
      ReduceWithoutTexts(GraphicsPixels(), GraphicsTexts(), size.width, size.height,
                         bare.data(), reduced.data());
      DrawTextsAtFullSize(GraphicsTexts(), reduced.data(), size.width, size.height);
      SixelEncode(reduced.data(), size.width, size.height, out);
    }
    benchmark::DoNotOptimize(write(DevNull(), out.data(), out.size()));
  }
}
BENCHMARK(BM_LiveFrame)
    ->ArgNames({"cols", "rows"})
    ->Args({107, 38})  // 640x480 at 1:1
    ->Args({80, 24})   // xterm's default
    ->Unit(benchmark::kMillisecond);

// The real program on a pseudo-terminal that answers as a sixel terminal of 107x38 cells
// (640x480 at 1:1), fed from a pipe at the stream's own pace for a few seconds: the share of a
// core it takes (its own CPU time over the wall time), the frames a second it shows, and how
// far each frame lags the newest sample it shows (the caption's time against the moment that
// byte was written), measured at the frame's arrival on the terminal.
struct TerminalRun {
  double cpu_share = -1;
  double frames_per_second = 0;
  double lag_median = 0;
  double lag_max = 0;
};
TerminalRun terminal_run;

void BM_LiveTerminal(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr double kSeconds = 6.0;
  std::FILE* f = std::fopen(HourFile().c_str(), "rb");
  std::vector<uint8_t> stream(static_cast<size_t>(kSeconds * static_cast<double>(kRate)));
  if (!f || std::fread(stream.data(), 1, stream.size(), f) != stream.size()) std::abort();
  std::fclose(f);
  for (auto _ : state) {
    int master = -1;
    int slave = -1;
    winsize size{38, 107, 646, 498};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::abort();
    int feed[2];
    if (pipe(feed) != 0) std::abort();
    const Clock::time_point started = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(feed[0], STDIN_FILENO);
      dup2(slave, STDOUT_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      close(feed[1]);
      close(master);
      setenv("TERM", "xterm", 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      execl(SPECAN_BIN, SPECAN_BIN, "--live", "-n", "4096", "-", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(feed[0]);
    close(slave);
    // Written: (bytes so far, when), every 10 ms.
    std::vector<std::pair<int64_t, Clock::time_point>> written;
    std::thread writer([&] {
      const size_t step = static_cast<size_t>(kRate / 100);
      for (size_t at = 0; at < stream.size(); at += step) {
        std::this_thread::sleep_until(started + std::chrono::microseconds(
                                                    static_cast<int64_t>(at * 1e6 / kRate)));
        const size_t n = std::min(step, stream.size() - at);
        if (write(feed[1], stream.data() + at, n) != static_cast<ssize_t>(n)) break;
        written.emplace_back(static_cast<int64_t>(at + n), Clock::now());
      }
      close(feed[1]);
    });
    std::string out;
    std::vector<std::pair<double, Clock::time_point>> captions;  // stream time, arrival
    size_t parsed = 0;  // captions before this are counted
    bool answered = false;
    const std::regex caption(R"(\x1b\[\d+;1H[^\x1b]* at (\d+\.\d+) s [^\x1b]*Ctrl\+C: end)");
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      char buffer[65536];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      const Clock::time_point now = Clock::now();
      out.append(buffer, static_cast<size_t>(n));
      // The device attributes query, answered as xterm -ti vt340 answers it.
      if (!answered && out.find("\x1b[c") != std::string::npos) {
        const std::string reply = "\x1b[?63;1;2;4;6;9;15;16;22;28c";
        if (write(master, reply.data(), reply.size()) < 0) break;
        answered = true;
      }
      std::smatch m;
      auto from = out.cbegin() + static_cast<std::ptrdiff_t>(parsed);
      while (std::regex_search(from, out.cend(), m, caption)) {
        captions.emplace_back(std::stod(m[1].str()), now);
        from = m.suffix().first;
      }
      parsed = static_cast<size_t>(from - out.cbegin());
    }
    writer.join();
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    close(master);
    // Each frame's lag: its arrival less the moment its newest byte was written.
    std::vector<double> lags;
    for (const auto& [seconds, arrival] : captions) {
      const int64_t newest = std::llround(seconds * static_cast<double>(kRate));
      const auto it = std::lower_bound(
          written.begin(), written.end(), newest,
          [](const auto& w, int64_t b) { return w.first < b - static_cast<int64_t>(kRate / 200); });
      if (it != written.end())
        lags.push_back(std::chrono::duration<double>(arrival - it->second).count());
    }
    std::sort(lags.begin(), lags.end());
    terminal_run.cpu_share = cpu / wall;
    terminal_run.frames_per_second = static_cast<double>(captions.size()) / kSeconds;
    terminal_run.lag_median = lags.empty() ? -1 : lags[lags.size() / 2];
    terminal_run.lag_max = lags.empty() ? -1 : lags.back();
    state.SetIterationTime(wall);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || captions.empty())
      state.SkipWithError("the live run on the terminal failed");
  }
  state.counters["cpu_share"] = terminal_run.cpu_share;
  state.counters["fps"] = terminal_run.frames_per_second;
  state.counters["lag_median_ms"] = terminal_run.lag_median * 1e3;
  state.counters["lag_max_ms"] = terminal_run.lag_max * 1e3;
}
BENCHMARK(BM_LiveTerminal)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);


}  // namespace

int main(int argc, char** argv) {
  InitializeWithRepetitions(argc, argv, 3);
  if (!PrepareFloatEnvironment()) return 255;
  FastestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto time = [&](const std::string& name) {
    const auto it = reporter.fastest.find(name);
    return it == reporter.fastest.end() ? -1.0 : it->second;
  };
  std::printf("\nCPU: %s\n", CpuDescription().c_str());
  const double windows = static_cast<double>(WindowCount(kHourBytes, kN, kHop));
  const double specan = time("BM_HourTrackSpecan");
  const double numpy = time("BM_HourTrackNumpy");
  std::printf("\nThe track of an hour (%.0f windows, N %d, hop %d), fastest of each:\n", windows,
              kN, kHop);
  if (specan > 0) std::printf("  specan --live  %6.2f s  %8.0f rows a second\n", specan,
                              windows / specan);
  if (numpy > 0) std::printf("  numpy          %6.2f s  %8.0f rows a second\n", numpy,
                             windows / numpy);
  if (specan > 0 && numpy > 0)
    std::printf("  ratio %.2f of numpy's time (target at most 0.50): %s\n", specan / numpy,
                specan / numpy <= 0.5 ? "held" : "MISSED");
  // The hour's track in one process and in one a core, against one process and against numpy
  // doing the same file (raw, WAV, FLAC: for a sound file numpy decodes, mixes and resamples).
  const int cores = AvailableCores();
  const double speedup_target = 0.7 * std::min(cores, 15);
  const struct {
    const char* what;
    const char* one;
    const char* all;
    const char* numpy;    // numpy's run of the same file
    double numpy_target;  // of numpy's time, at every core
  } tracks[] = {{"raw", "BM_HourTrackSpecan", "BM_HourTrackJobs", "BM_HourTrackNumpy", 0.05},
                {"WAV", "BM_HourWavTrackSpecan", "BM_HourWavTrackJobs", "BM_HourWavTrackNumpy",
                 0.15},
                {"FLAC", "BM_HourFlacTrackSpecan", "BM_HourFlacTrackJobs",
                 "BM_HourFlacTrackNumpy", 0.15},
                {"raw, the picture", "BM_HourSpectrogramSpecan", "BM_HourSpectrogramJobs",
                 nullptr, 0}};
  bool printed = false;
  for (const auto& t : tracks) {
    const double one = time(t.one);
    const double all = time(t.all);
    if (one <= 0 || all <= 0) continue;
    if (!printed) {
      std::printf("\nCPU: %s\nThe hour's track in one process and with --jobs %d (the cores "
                  "this process may run on),\nfastest of each, against numpy doing the same "
                  "file in the same run (bench/numpy_track.py):\n",
                  CpuDescription().c_str(), cores);
      printed = true;
    }
    std::printf("  %-16s 1 job %5.2f s, %d jobs %5.2f s: %5.2fx (target at least %.1fx): %s",
                t.what, one, cores, all, one / all, speedup_target,
                one / all >= speedup_target ? "held" : "MISSED");
    const double same = t.numpy ? time(t.numpy) : -1.0;
    if (same > 0 && t.numpy_target > 0) {
      std::printf("; %.3f of numpy's %s time %.2f s (target at most %.2f): %s", all / same,
                  t.what, same, t.numpy_target, all / same <= t.numpy_target ? "held" : "MISSED");
    }
    std::printf("\n");
  }
  // The picture of the hour against its track, raw and FLAC.
  const struct {
    const char* what;
    const char* picture;
    const char* track;
  } pictures[] = {{"raw", "BM_HourSpectrogramSpecan", "BM_HourTrackSpecan"},
                  {"FLAC", "BM_HourFlacSpectrogramSpecan", "BM_HourFlacTrackSpecan"}};
  for (const auto& p : pictures) {
    const double picture = time(p.picture);
    const double track = time(p.track);
    if (picture <= 0 || track <= 0) continue;
    std::printf("The picture of the hour (%s, --spectrogram) %.2f s, its track %.2f s: %.2f of "
                "the track's time (target at most 1.50): %s\n",
                p.what, picture, track, picture / track, picture / track <= 1.5 ? "held" : "MISSED");
  }
  const double wav_track = time("BM_HourWavTrackSpecan");
  const double flac_track = time("BM_HourFlacTrackSpecan");
  if (wav_track > 0) std::printf("The track of the hour as 44.1 kHz WAV: %.2f s\n", wav_track);
  if (flac_track > 0) std::printf("The track of the hour as 44.1 kHz FLAC: %.2f s\n", flac_track);
  const double mp3_from_start = time("BM_Mp3PassFrom/start:0");
  const double mp3_from_end = time("BM_Mp3PassFrom/start:2990");
  if (mp3_from_start > 0 && mp3_from_end > 0)
    std::printf("A pass of a 50-minute MP3 from 0 s %.1f ms, from 2990 s %.1f ms: %.2f times "
                "(target at most 3): %s\n",
                mp3_from_start * 1e3, mp3_from_end * 1e3, mp3_from_end / mp3_from_start,
                mp3_from_end <= 3 * mp3_from_start ? "held" : "MISSED");
  for (const char* size : {"/cols:107/rows:38", "/cols:80/rows:24"}) {
    const double frame = time(std::string("BM_LiveFrame") + size);
    if (frame <= 0) continue;
    std::printf("A live frame made in the program's own steps%s: %.2f ms, at 25 frames a "
                "second %.1f%% of a core\n",
                size, frame * 1e3, frame * 25 * 100);
  }
  if (terminal_run.cpu_share >= 0) {
    std::printf("The program on a sixel terminal (107x38 cells), fed at the stream's pace: %.1f "
                "frames a second,\n  %.1f%% of a core (target at most 10%%): %s; a frame lags "
                "its newest sample by %.0f ms (median),\n  %.0f ms at most (target below 200 "
                "ms): %s\n",
                terminal_run.frames_per_second, terminal_run.cpu_share * 100,
                terminal_run.cpu_share <= 0.10 ? "held" : "MISSED", terminal_run.lag_median * 1e3,
                terminal_run.lag_max * 1e3, terminal_run.lag_max < 0.2 ? "held" : "MISSED");
  }
  benchmark::Shutdown();
  return 0;
}
