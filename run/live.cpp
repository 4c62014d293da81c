// SPDX-License-Identifier: MIT
// Live analysis: window after window of a stream, each one exact pass of the dialog's steps,
// as rows for a script and as frames for a person.
//
// The settings go through the dialog's own steps once, as a one-shot pass's do; each window
// then only refills the buffer and runs the steps from the conditioning on. A window's bytes
// stand at the start of the buffer (offset 0), so a window equals a pass of the same bytes
// at any offset.
#include "run/live.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "core/analysis_state.h"
#include "core/run_error.h"
#include "display/spectrogram.h"
#include "display/spectrum_plot.h"
#include "display/views.h"
#include "display/waterfall.h"
#include "platform/capture/loss_watch.h"
#include "platform/files/output_file.h"
#include "platform/files/png_write.h"
#include "platform/os/message.h"
#include "platform/os/worker_processes.h"
#include "platform/os/write_all.h"
#include "platform/present/frame.h"
#include "platform/present/present.h"
#include "platform/terminal/console_source.h"
#include "platform/terminal/device_console.h"
#include "platform/terminal/scripted_console.h"
#include "platform/terminal/terminal_signals.h"
#include "run/caption.h"
#include "run/dialog.h"
#include "run/live_stream.h"
#include "run/music.h"
#include "run/one_shot.h"
#include "run/pass_steps.h"
#include "run/summary.h"
#include "signal/conditioning.h"
#include "signal/loading.h"
#include "signal/sample_source.h"
#include "spectrum/estimate.h"
#include "spectrum/peak.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kChunk = 65536;
// A paced stream that falls behind its own pace may catch up this much at once, no more: one
// that stalls and then bursts plays the burst at its pace, while the chunks of one that comes
// in real time are read as they come.
constexpr long double kPaceCreditSeconds = 0.5L;
// The progress line on standard error is written this often at most.
constexpr auto kProgressEvery = std::chrono::milliseconds(200);

struct LiveRecord {
  SourceSettings source_settings;  // kept while the source reads
  std::unique_ptr<SampleReader> source;
  bool frames = false;         // the results screen of the newest span, on the terminal
  bool rows = false;           // the rows, to rows_fd
  int rows_fd = -1;
  std::string rows_name;       // for a failure's message; empty: standard output
  bool progress = false;       // the progress line on standard error
  std::string pending;         // whole rows not yet written
  int64_t windows = 0;         // rows made
  int64_t span = 0;            // bytes a window covers, (N - 1) K + 1
  int64_t hop = 0;
  Clock::duration frame_every{};
  Clock::time_point started;
  Clock::time_point next_frame;
  Clock::time_point next_progress;
  int64_t drawn_end = -1;      // the stream's end when the last frame was drawn
  std::string file;            // the source as named; empty: standard input or the sound input
  std::string caption;         // the line below the frame, kept to spare an allocation a frame
  std::string estimate;
  std::string level;
  std::string keys;            // the view shown and the keys
  bool keys_read = false;      // the terminal's keys are the user's, not the stream's
  std::string time;
  std::unique_ptr<Spectrogram> picture;  // the sound over time of the whole file, when asked
  int jobs = 1;                // --jobs: the worker processes that may share the windows
};
LiveRecord live;

WindowResult window_result;

// The window's result, taken after the peak search, before the label turns its bin into hertz.
void TakeWindowResult() {
  const AnalysisRecord& a = AnalysisState;
  WindowResult& r = window_result;
  r = WindowResult{a.PeakMagnitude > 0.0f, a.PeakBin, 0, 0.0L, 0.0f, a.FftKind == 0};
  if (r.found) {
    r.label_hz = PeakLabelHz(r.bin);
    r.estimate_hz = EstimatePeakHz(r.bin);
    r.magnitude = a.PeakMagnitude;
  }
  if (MusicAsked()) r.music = PassMusic();
}

// One exact pass over a window's bytes: the pass's steps from the conditioning on, with the
// results screen when shown. Without results, the steps alone: the band's magnitudes for a
// picture, without the label, the estimate and the music that only a row or a frame shows.
WindowResult AnalyseWindow(std::span<const float> bytes, bool screen, bool results = true) {
  AnalysisRecord& a = AnalysisState;
  // A window wider than the buffer fails in the conditioning, as such a pass does.
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), a.SampleBuffer.size()),
              a.SampleBuffer.begin());
  PassSettings window;
  window.ask = false;
  window.load = false;
  window.process_time = false;
  window.screen = screen;
  window.found = results ? +[] { Step("DrawPeakLabel", TakeWindowResult); } : nullptr;
  RunSteps(window);
  return window_result;
}

// The results screen of the span from byte start on, shown as the pass cycle shows it, with
// the span's estimate and the time of its newest byte in the line below.
void DrawFrame(std::span<const float> bytes, int64_t start) {
  const WindowResult r = AnalyseWindow(bytes, true);
  const AnalysisRecord& a = AnalysisState;
  live.estimate = r.found ? FormatEstimate(r.estimate_hz, a.RecordSpan) : std::string();
  live.level = r.found ? FormatLevel(r.magnitude, a.FftKind == 0) : std::string();
  live.keys = "view " + std::string(ViewName(CurrentViewSettings().view)) + ", v: " +
              std::string(ViewName(NextView(CurrentViewSettings().view))) + "  Ctrl+C: end";
  char time[32];
  std::snprintf(time, sizeof time, "%.2Lf s", (start + bytes.size()) / SamplesRate());
  live.time = time;
  const std::string music =
      MusicAsked() ? MusicCaption(Music(), r.music, r.found, r.estimate_hz, a.RecordSpan) : "";
  FormatCaption({r.found, r.bin, live.estimate, live.time, live.file, a.NumSamples, a.DataSkips,
                 0, a.FftKind == 0, a.MinFreqHz, a.MaxFreqHz, live.keys, live.level, music},
                live.caption);
  PresenterSetCaption(live.caption);
  GraphicsPresent();
}

[[noreturn]] void RowsLost(int err) {
  // A closed pipe ends the run as it ends any Unix tool, unless whoever started it ignores
  // SIGPIPE (the console ignores it for its own writes).
  if (err == EPIPE && !SigpipeIgnoredAtStart()) DieOfSignal(SIGPIPE);
  OutputFailed("cannot write " +
               (live.rows_name.empty() ? std::string("the rows") : live.rows_name) + ": " +
               std::strerror(err));
}

// Writes the pending rows.
void FlushRows() {
  if (const int error = WriteRows(live.rows_fd, live.pending); error != 0) RowsLost(error);
  live.pending.clear();
}

void ShowProgress(int64_t received, bool last) {
  if (!live.progress) return;
  const Clock::time_point now = Clock::now();
  if (!last && now < live.next_progress) return;
  live.next_progress = now + kProgressEvery;
  const long double seconds = received / SamplesRate();
  const long double elapsed = std::chrono::duration<long double>(now - live.started).count();
  char text[160];
  int n;
  const int64_t length = live.source->Length();
  if (length >= 0) {
    n = std::snprintf(text, sizeof text, "\r%.1Lf s of %.1Lf s read, %.0Lf rows a second\x1b[K",
                      seconds, length / SamplesRate(),
                      elapsed > 0 ? live.windows / elapsed : 0.0L);
  } else {
    n = std::snprintf(text, sizeof text, "\r%.1Lf s read, %.0Lf rows a second\x1b[K", seconds,
                      elapsed > 0 ? live.windows / elapsed : 0.0L);
  }
  std::string line(text, static_cast<size_t>(std::max(n, 0)));
  if (last) line += "\n";
  WriteAll(STDERR_FILENO, line);
}

// Rows of every window that has all its bytes, and its column of the picture.
void Consume(StreamWindows& windows) {
  if (live.rows || live.picture || live.frames) {
    std::span<const float> bytes;
    int64_t start;
    while (windows.Next(&bytes, &start)) {
      const WindowResult r = AnalyseWindow(bytes, false, live.rows);
      if (live.rows) live.pending += TrackRow(start, r, AnalysisState.RecordSpan, Music());
      // The band's magnitudes as the peak search kept them; the waterfall takes every
      // window while frames are shown, whichever view is, so that v shows it whole.
      if (live.picture) live.picture->Add(BandMagnitudes());
      if (live.frames) AddToWaterfall(BandMagnitudes());
      ++live.windows;
    }
  }
  ShowProgress(windows.Received(), false);
}

// The key v shows the next view, at once: the newest span is drawn again.
void TakeKeys() {
  if (!live.keys_read) return;
  for (int key = ConsoleTakeKey(); key >= 0; key = ConsoleTakeKey()) {
    if (key != 'v') continue;
    ViewSettings views = CurrentViewSettings();
    views.view = NextView(views.view);
    SetViewSettings(views);
    live.drawn_end = -1;
    live.next_frame = Clock::now();
  }
}

// The newest span, when it has moved on since the last frame and the frame clock allows.
void FrameIfDue(const StreamWindows& windows, bool force) {
  TakeKeys();
  if (!live.frames || windows.Received() == live.drawn_end) return;
  const Clock::time_point now = Clock::now();
  if (!force && now < live.next_frame) return;
  std::span<const float> bytes;
  int64_t start;
  if (!windows.Newest(&bytes, &start)) return;
  DrawFrame(bytes, start);
  live.drawn_end = windows.Received();
  // Frames skipped when drawing falls behind: the next is due a frame's time after this one
  // was drawn, never sooner to catch up.
  live.next_frame = std::max(live.next_frame + live.frame_every, Clock::now());
}

int MillisecondsUntil(Clock::time_point t) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

void OpenRows(const CommandLine& command, const struct stat* source) {
  if (!command.track || *command.track == "-") {
    live.rows_fd = STDOUT_FILENO;
    return;
  }
  live.rows_name = *command.track;
  const int error = OpenTrack(live.rows_name, source, &live.rows_fd);
  if (error == kTargetIsSampleFile)
    OutputFailed(live.rows_name + " is the sample file; not overwritten");
  if (error != 0) RowsLost(error);
}

// The band, level and time axis of the windows' pictures.
SpectrogramShape WindowsShape(const CommandLine& command) {
  const AnalysisRecord& a = AnalysisState;
  SpectrogramShape shape;
  shape.min_bin = a.MinBin;
  shape.max_bin = a.MaxBin;
  shape.record_span = a.RecordSpan;
  shape.squared = a.FftKind == 0;
  shape.scale = command.views.log_scale ? FrequencyScale::kLog : FrequencyScale::kLinear;
  // A window's middle, from the recording's start.
  shape.first_seconds = (static_cast<long double>(StartSample(command.start_seconds)) +
                         static_cast<long double>(live.span - 1) / 2) / SamplesRate();
  shape.hop_seconds = static_cast<long double>(live.hop) / SamplesRate();
  return shape;
}

// The picture of the whole file: its length known, its windows grouped into the plot's
// columns. A file whose length is not known (a FIFO, a device) cannot be grouped beforehand.
void StartPicture(const CommandLine& command) {
  const int64_t length = live.source->Length();
  if (length < 0) {
    WriteMessage("cannot draw the spectrogram of " + command.file +
                 ": its length is not known (not a regular file)");
    EndRun(kStatusUsage, "");
  }
  SpectrogramShape shape = WindowsShape(command);
  shape.width = command.picture_width;
  shape.height = command.picture_height;
  shape.windows = WindowCount(length, live.span, live.hop);
  if (shape.windows == 0)
    WriteMessage("warning: " + command.file + " is shorter than a window (" +
                 std::to_string(live.span) + " bytes): the picture is empty");
  live.picture = std::make_unique<Spectrogram>(shape);
}

void WritePicture(const std::string& name) {
  // The workers have ended: the reader's threads make the levels and compress the rows, as
  // many as there were jobs.
  live.picture->Finish(live.jobs);
  const RgbPicture picture = live.picture->Draw();
  std::string failure;
  const std::string png = EncodePngRgb(picture.rgb.data(), picture.width, picture.height,
                                       live.jobs, &failure);
  if (png.empty()) OutputFailed("cannot write " + name + ": " + failure);
  const int error = WriteFileWhole(name, png);
  if (error == kTargetIsSampleFile) OutputFailed(name + " is the sample file; not overwritten");
  if (error != 0) OutputFailed("cannot write " + name + ": " + std::strerror(error));
}

// The settings, through the dialog's steps; the offset is 0: a window starts the buffer.
// No file name is asked for.
void AskSettings(const CommandLine& command) {
  CommandLine settings = command;
  settings.offset = "0";
  ConsoleOpenScripted(DialogScript(settings, FileNameAnswer::kLeftOut));
  Step("AskParameters", AskParameters);
  WriteAll(STDERR_FILENO, NotSpectrumWarning(AnalysisState.NumSamples));
  // Frames need the terminal; rows leave it alone, so that a track may be made in the
  // background. Both catch the break.
  if (live.frames) ConsoleOpen(); else ConsoleOpenQuiet();
  // Keys are read from a terminal that does not also carry the samples.
  live.keys_read = live.frames && !(command.file == "-" && isatty(STDIN_FILENO));

  const AnalysisRecord& a = AnalysisState;
  live.span = (static_cast<int64_t>(a.NumSamples) - 1) * a.DataSkips + 1;
  const int64_t default_hop = static_cast<int64_t>(a.NumSamples) * a.DataSkips / 4;
  live.hop = command.hop ? ParseIntegerAnswer(*command.hop).value
                         : std::max<int64_t>(default_hop, 1);
  // The dialog accepts sizes and steps no pass can transform; a window of them fails in the
  // conditioning as such a pass does, at once rather than at a first window that may never
  // come. The step's checks read only the settings, so it runs once on the buffer as it is.
  // (A wide size's buffer holds its span.)
  AnalysisState.SampleBuffer.resize(static_cast<size_t>(PassBufferLength()), 0.0f);
  Step("ConditionSamples", ConditionSamples);
  const int fps = ParseIntegerAnswer(command.fps).value;
  live.frame_every =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
}

// The samples through the one sample source, and the rows' file beside it.
void OpenSource(const CommandLine& command) {
  SourceSettings& source = live.source_settings;
  source.capture = command.file.empty();
  source.standard_input = command.file == "-";
  source.name = source.capture ? command.device.value_or("") : command.file;
  source.raw = command.raw;
  source.channel = command.channel;
  source.depth = command.depth;
  source.start_seconds = command.start_seconds;
  source.use = SourceSettings::kLive;
  live.source = OpenSampleSource(source);
  SetSampleDepthBits(live.source->DepthBits());
  struct stat source_stat{};
  const bool source_known = command.file == "-" ? fstat(STDIN_FILENO, &source_stat) == 0
                                                : stat(command.file.c_str(), &source_stat) == 0;
  if (!command.spectrogram.empty()) {
    // Found out before the whole file is read, not after.
    struct stat target{};
    if (source_known && stat(command.spectrogram.c_str(), &target) == 0 &&
        target.st_dev == source_stat.st_dev && target.st_ino == source_stat.st_ino)
      OutputFailed(command.spectrogram + " is the sample file; not overwritten");
    StartPicture(command);
  }
  if (live.frames) StartWaterfall(WindowsShape(command));
  if (live.rows) OpenRows(command, source_known ? &source_stat : nullptr);
  // The progress line only beside rows that go to a file or a pipe, or beside the picture's
  // pass, and where no frame is shown: on a terminal of the rows or the frames it would stand
  // among them.
  live.progress = (live.rows || live.picture) && !live.frames &&
                  !(live.rows && isatty(live.rows_fd)) && isatty(STDERR_FILENO);
  if (live.rows) live.pending = TrackHeader(Music());
}

// How many samples a paced stream may give now: those due since pace_from, up to max.
size_t DueNow(Clock::time_point pace_from, int64_t received, size_t max) {
  const long double elapsed = std::chrono::duration<long double>(Clock::now() - pace_from).count();
  const int64_t due = static_cast<int64_t>(elapsed * SamplesRate()) - received;
  return static_cast<size_t>(std::clamp<int64_t>(due, 0, static_cast<int64_t>(max)));
}

// A stream behind its pace owes no more than the credit.
Clock::time_point PaceAfterStall(Clock::time_point pace_from, int64_t received) {
  const long double owed = received / SamplesRate() + kPaceCreditSeconds;
  return std::max(pace_from, Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<long double>(owed)));
}

// Nothing there now: every row made so far goes out before the wait, which the break, the
// frame clock, the pace and the progress line end.
void AwaitMore(const StreamWindows& windows, bool ahead) {
  FlushRows();
  FrameIfDue(windows, false);
  int timeout = -1;
  // A frame waits for its time only once there is a span it would show.
  if (live.frames && windows.HasNewest() && windows.Received() != live.drawn_end)
    timeout = MillisecondsUntil(live.next_frame);
  // Ahead of its pace, a stream is not waited on (it is readable): the clock is.
  if (ahead) timeout = std::min(timeout < 0 ? 1000 : timeout, 5);
  if (live.progress) timeout = timeout < 0 ? 200 : std::min(timeout, 200);
  // The terminal's keys are looked at between waits: a stalled stream still answers v.
  if (live.keys_read) timeout = timeout < 0 ? 100 : std::min(timeout, 100);
  ConsoleAwaitReadableFor(ahead ? -1 : live.source->WaitFd(), timeout);
  ShowProgress(windows.Received(), false);
}

// Reads the stream to its end, window after window.
void ReadStream() {
  // A recording or a stream shown to a person plays at its own pace, so that the frames
  // follow it; rows take it as fast as it goes.
  const bool paced =
      live.frames && !live.rows && (live.source->IsRecording() || live.source->MayOutrun());
  StreamWindows windows(live.span, live.hop, live.rows || live.picture || live.frames);
  std::vector<float> chunk(kChunk);
  live.started = Clock::now();
  live.next_frame = live.started;
  live.next_progress = live.started;
  Clock::time_point pace_from = live.started;  // when byte 0 was due
  for (;;) {
    const size_t want = paced ? DueNow(pace_from, windows.Received(), kChunk) : kChunk;
    const ssize_t n = want > 0 ? live.source->Read(chunk.data(), want, false) : -1;
    if (n == 0) break;
    if (n < 0) {
      if (want > 0 && paced) pace_from = PaceAfterStall(pace_from, windows.Received());
      AwaitMore(windows, paced && want == 0);
      continue;
    }
    windows.Append(std::span<const float>(chunk.data(), static_cast<size_t>(n)));
    Consume(windows);
    FlushRows();
    ConsoleAwaitReadableFor(-1, 0);  // the break, and the window's keys
    FrameIfDue(windows, false);
  }
  FlushRows();
  FrameIfDue(windows, true);
  ShowProgress(windows.Received(), true);
}

// Windows spread over worker processes (--jobs). The process that reads hands out jobs, each a
// run of consecutive windows of one read with their samples, in slots of shared memory; a
// worker, a copy of the process forked once the settings are conditioned, runs each window's
// steps on its own AnalysisState, as one process does, and leaves the window's row and band in
// the slot. The reader takes the slots back in the order it handed them out: the rows go out,
// and the picture takes its columns, in the windows' order, and the rows of each read go out
// after it as one process writes them. A worker that meets a run-time error leaves its status
// and report in the slot, and the reader ends the run with them when it comes to that slot.

// A slot: this header, then the samples, the rows' text and the bands.
struct JobHeader {
  int64_t first_start;    // the stream's byte of the first window
  int32_t windows;
  int32_t failed_status;  // -1: done; else the status the worker's run ended with
  bool report_on_stderr;
  int32_t report_size;
  int64_t rows_size;
  // The picture's: the windows' bands as the maximum of each run of them in one column.
  int32_t groups;
  int32_t group_windows[256];
  char report[4096];
};

struct JobLayout {
  int32_t most_windows = 0;  // in a job
  int32_t band = 0;          // magnitudes a window's band has
  size_t samples_at = 0;
  size_t rows_at = 0;
  size_t rows_bytes = 0;
  size_t band_at = 0;
  size_t bytes = 0;
};
JobLayout job_layout;

// In a worker: the slot being worked on.
int worker_slot = -1;
JobHeader* worker_job = nullptr;

// The worker's run ends in its slot: the reader ends the run with its status and report.
void WorkerEnded(int status, std::string_view report) {
  JobHeader& job = *worker_job;
  job.failed_status = status;
  job.report_on_stderr = ReportIsOnStandardError();
  job.report_size = static_cast<int32_t>(std::min(report.size(), sizeof job.report));
  std::memcpy(job.report, report.data(), static_cast<size_t>(job.report_size));
  EndWorkerAfter(worker_slot);
}

void StartWorker() {
  // The reader's files and terminal are the reader's to clean up and restore.
  SetRunCleanup(nullptr);
  SetRunEndHook(WorkerEnded);
}

void WorkOnJob(int slot, void* memory) {
  const JobLayout& layout = job_layout;
  char* base = static_cast<char*>(memory);
  JobHeader& job = *reinterpret_cast<JobHeader*>(base);
  worker_slot = slot;
  worker_job = &job;
  const float* samples = reinterpret_cast<const float*>(base + layout.samples_at);
  float* bands = reinterpret_cast<float*>(base + layout.band_at);
  static std::string rows;
  rows.clear();
  const size_t band_size = static_cast<size_t>(layout.band);
  const int64_t per_column = live.picture ? live.picture->WindowsPerColumn() : 1;
  job.groups = 0;
  for (int32_t i = 0; i < job.windows; ++i) {
    const int64_t at = static_cast<int64_t>(i) * live.hop;
    const WindowResult r = AnalyseWindow(
        std::span<const float>(samples + at, static_cast<size_t>(live.span)), false, live.rows);
    if (live.rows) rows += TrackRow(job.first_start + at, r, AnalysisState.RecordSpan, Music());
    if (live.picture) {
      // Window first_start / hop + i of the run; a column starts every per_column of them.
      if (i == 0 || (job.first_start / live.hop + i) % per_column == 0) {
        std::fill_n(bands + static_cast<size_t>(job.groups) * band_size, band_size, 0.0f);
        job.group_windows[job.groups++] = 0;
      }
      ColumnMaximum(std::span<float>(bands + static_cast<size_t>(job.groups - 1) * band_size,
                                     band_size),
                    BandMagnitudes());
      ++job.group_windows[job.groups - 1];
    }
  }
  // The room holds rows of every field at its longest; a longer one would be a fault here.
  if (rows.size() > layout.rows_bytes) std::abort();
  std::memcpy(base + layout.rows_at, rows.data(), rows.size());
  job.rows_size = static_cast<int64_t>(rows.size());
  job.failed_status = -1;
}

struct Jobs {
  WorkerProcesses workers;
  int running = 0;              // workers not yet ended
  std::deque<int> order;        // slots handed out, in the windows' order
  std::vector<int> free;
  std::vector<char> done;       // per slot: come back
  std::vector<char> flush_after;  // per slot: the last job of a read
  std::vector<int64_t> received;  // per slot: the stream's bytes read by then
};

// The windows a run's jobs take, its slots' layout, and the workers: false for one process (one
// job asked for, a window too wide for slots of a bounded size, one job's worth of windows, or no
// workers to be had).
bool StartJobs(Jobs& jobs) {
  if (live.jobs <= 1) return false;
  JobLayout& layout = job_layout;
  const AnalysisRecord& a = AnalysisState;
  layout.band = live.picture ? std::max(a.MaxBin - a.MinBin + 1, 0) : 0;
  // About a read's windows, fewer where each has a wide band for the picture.
  int64_t most = std::clamp<int64_t>(static_cast<int64_t>(kChunk) / live.hop, 1, 256);
  if (layout.band > 0) most = std::clamp<int64_t>((int64_t{1} << 18) / layout.band, 1, most);
  layout.most_windows = static_cast<int32_t>(most);
  const size_t samples = static_cast<size_t>(live.span + (most - 1) * live.hop);
  // A row's fields at their longest (a 64-bit start, the seconds, 32-bit bins and hertz, the
  // estimate's digits, the level), and each further peak's.
  layout.rows_bytes =
      live.rows ? static_cast<size_t>(most) * (512 + 64 * static_cast<size_t>(Music().peaks)) : 0;
  const auto align = [](size_t n) { return (n + 63) / 64 * 64; };
  layout.samples_at = align(sizeof(JobHeader));
  layout.rows_at = align(layout.samples_at + samples * sizeof(float));
  layout.band_at = align(layout.rows_at + layout.rows_bytes);
  layout.bytes = layout.band_at + static_cast<size_t>(most * layout.band) * sizeof(float);

  int workers = std::min(live.jobs, 256);
  const int64_t length = live.source->Length();
  if (length >= 0) {
    const int64_t windows = WindowCount(length, live.span, live.hop);
    workers = static_cast<int>(std::min<int64_t>(workers, (windows + most - 1) / most));
  }
  // Two slots a worker and two more keep every worker busy while the reader reads; all of them
  // within a bound of memory.
  constexpr size_t kSlotsMemory = size_t{1} << 30;
  const int slots = static_cast<int>(
      std::min<size_t>(static_cast<size_t>(2 * workers + 2), kSlotsMemory / layout.bytes));
  workers = std::min(workers, slots - 1);
  if (workers < 2) return false;
  if (!jobs.workers.Start(workers, slots, layout.bytes, StartWorker, WorkOnJob)) return false;
  jobs.running = workers;
  jobs.done.assign(static_cast<size_t>(slots), 0);
  jobs.flush_after.assign(static_cast<size_t>(slots), 0);
  jobs.received.assign(static_cast<size_t>(slots), 0);
  for (int s = slots - 1; s >= 0; --s) jobs.free.push_back(s);
  return true;
}

JobHeader& JobOf(Jobs& jobs, int slot) {
  return *static_cast<JobHeader*>(jobs.workers.Slot(slot));
}

// A worker's run ended in a slot: the run ends as it would have in one process.
[[noreturn]] void EndAsWorker(const JobHeader& job) {
  if (job.report_on_stderr) ReportOnStandardError();
  EndRun(job.failed_status,
         std::string_view(job.report, static_cast<size_t>(std::max(job.report_size, 0))));
}

// Waits for slots to come back, the break and the workers' ends beside them.
void AwaitJobs(Jobs& jobs) {
  ConsoleAwaitReadableFor(jobs.workers.DoneFd(), 100);
  bool came = false;
  for (int s = jobs.workers.TakeDone(); s >= 0; s = jobs.workers.TakeDone()) {
    jobs.done[static_cast<size_t>(s)] = 1;
    came = true;
  }
  if (came) return;
  for (int status = jobs.workers.EndedWorkerStatus(); status >= 0;
       status = jobs.workers.EndedWorkerStatus()) {
    // A worker that died of a signal ends the run by it, as the one process would have died.
    if (WIFSIGNALED(status)) DieOfSignal(WTERMSIG(status));
    --jobs.running;
  }
  if (jobs.running > 0) return;
  // A worker ends only once its run ended in a slot: with none left, the first such ends it.
  for (int s = jobs.workers.TakeDone(); s >= 0; s = jobs.workers.TakeDone())
    jobs.done[static_cast<size_t>(s)] = 1;
  for (const int slot : jobs.order) {
    const JobHeader& job = JobOf(jobs, slot);
    if (jobs.done[static_cast<size_t>(slot)] && job.failed_status >= 0) EndAsWorker(job);
  }
  std::abort();
}

// The oldest slot handed out, once it has come back (waiting for it when asked): its rows, its
// columns of the picture, and the rows written after the last job of a read.
bool TakeOldestJob(Jobs& jobs, bool wait) {
  if (jobs.order.empty()) return false;
  const int slot = jobs.order.front();
  const size_t s = static_cast<size_t>(slot);
  while (!jobs.done[s]) {
    if (!wait) return false;
    AwaitJobs(jobs);
  }
  const JobLayout& layout = job_layout;
  const char* base = static_cast<const char*>(jobs.workers.Slot(slot));
  const JobHeader& job = JobOf(jobs, slot);
  if (job.failed_status >= 0) EndAsWorker(job);
  live.pending.append(base + layout.rows_at, static_cast<size_t>(job.rows_size));
  if (live.picture) {
    const float* bands = reinterpret_cast<const float*>(base + layout.band_at);
    for (int32_t g = 0; g < job.groups; ++g)
      live.picture->AddMaximum(
          std::span<const float>(bands + static_cast<size_t>(g) * static_cast<size_t>(layout.band),
                                 static_cast<size_t>(layout.band)),
          job.group_windows[g]);
  }
  live.windows += job.windows;
  if (jobs.flush_after[s]) {
    FlushRows();
    ShowProgress(jobs.received[s], false);
  }
  jobs.order.pop_front();
  jobs.done[s] = 0;
  jobs.free.push_back(slot);
  return true;
}

// Hands out the windows the last read completed, as jobs of up to most_windows each.
void HandOutWindows(Jobs& jobs, StreamWindows& windows) {
  const JobLayout& layout = job_layout;
  std::span<const float> bytes;
  int64_t start;
  const float* first = nullptr;
  int64_t first_start = 0;
  int32_t count = 0;
  const auto hand = [&] {
    while (jobs.free.empty()) TakeOldestJob(jobs, true);
    const int slot = jobs.free.back();
    jobs.free.pop_back();
    char* base = static_cast<char*>(jobs.workers.Slot(slot));
    JobHeader& job = *reinterpret_cast<JobHeader*>(base);
    job.first_start = first_start;
    job.windows = count;
    job.failed_status = -1;
    job.rows_size = 0;
    job.groups = 0;
    // The windows lie one after another in what the stream holds, until the next read.
    std::copy_n(first, static_cast<size_t>((count - 1) * live.hop + live.span),
                reinterpret_cast<float*>(base + layout.samples_at));
    jobs.flush_after[static_cast<size_t>(slot)] = 0;
    jobs.workers.Hand(slot);
    jobs.order.push_back(slot);
    count = 0;
  };
  while (windows.Next(&bytes, &start)) {
    if (count == 0) {
      first = bytes.data();
      first_start = start;
    }
    if (++count == layout.most_windows) hand();
  }
  if (count > 0) hand();
  // The read's rows go out after its last job, or now when none is out.
  if (jobs.order.empty()) {
    FlushRows();
    ShowProgress(windows.Received(), false);
  } else {
    const size_t last = static_cast<size_t>(jobs.order.back());
    jobs.flush_after[last] = 1;
    jobs.received[last] = windows.Received();
  }
}

// Reads a file to its end, its windows spread over the workers.
void ReadStreamInJobs(Jobs& jobs) {
  StreamWindows windows(live.span, live.hop, true);
  std::vector<float> chunk(kChunk);
  live.started = Clock::now();
  live.next_progress = live.started;
  for (;;) {
    const ssize_t n = live.source->Read(chunk.data(), kChunk, false);
    if (n == 0) break;
    if (n < 0) {
      while (TakeOldestJob(jobs, true)) {
      }
      AwaitMore(windows, false);
      continue;
    }
    windows.Append(std::span<const float>(chunk.data(), static_cast<size_t>(n)));
    HandOutWindows(jobs, windows);
    while (TakeOldestJob(jobs, false)) {
    }
    ConsoleAwaitReadableFor(-1, 0);  // the break
  }
  while (TakeOldestJob(jobs, true)) {
  }
  jobs.workers.Stop();
  FlushRows();
  ShowProgress(windows.Received(), true);
}

}  // namespace

int RunLive(const RunDescription& run) {
  const CommandLine& command = run.command;
  const bool out_terminal = isatty(STDOUT_FILENO);
  // The picture's pass shows no frames, and writes rows only to --track.
  const bool picture = !command.spectrogram.empty();
  live.rows = picture ? command.track.has_value() : !out_terminal || command.track;
  live.frames = !picture && out_terminal && !(command.track && *command.track == "-");
  live.file = LiveSourceName(command);
  AskSettings(command);
  OpenSource(command);
  // Frames, the sound input and streams come at their own pace: one process reads them.
  if (!live.frames && live.source->IsRecording() && live.source->WaitFd() < 0)
    live.jobs = command.jobs ? static_cast<int>(std::min<int64_t>(
                                   ParseIntegerAnswer(*command.jobs).value, 1 << 20))
                             : AvailableCores();
  Jobs jobs;
  if (StartJobs(jobs)) ReadStreamInJobs(jobs); else ReadStream();
  if (live.rows_fd > STDERR_FILENO && close(live.rows_fd) != 0) RowsLost(errno);
  if (picture) WritePicture(command.spectrogram);
  return kStatusNormal;
}
