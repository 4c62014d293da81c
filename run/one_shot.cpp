// SPDX-License-Identifier: MIT
#include "run/one_shot.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/numeric.h"
#include "core/run_error.h"
#include "core/safe_text.h"
#include "platform/sound/sound.h"
#include "platform/sound/sound_header.h"
#include "platform/terminal/scripted_console.h"
#include "platform/terminal/terminal_signals.h"
#include "platform/os/memory.h"
#include "platform/os/worker_processes.h"
#include "platform/os/write_all.h"
#include "run/dialog.h"
#include "run/music.h"
#include "run/pass_cycle.h"
#include "run/summary.h"
#include "run/summary_table.h"
#include "signal/loading.h"
#include "spectrum/estimate.h"

namespace {

constexpr size_t kBandLowAnswer = 4;   // Min FFT Freq
constexpr size_t kBandHighAnswer = 5;  // Max FFT Freq

int32_t LowestBandOfThisPass() { return LowestBandHz(AnalysisState.RecordSpan); }

// The band of the command line, kept for the answers Min and Max FFT Freq, which take it only
// once the dialog's steps have printed the range it is held against.
struct GivenBand {
  std::string text;  // LO:HI as typed
  int32_t low = 0;
  int32_t high = 0;
};
GivenBand given_band;

bool FitsField(int32_t v) { return WideFields() || (v >= INT16_MIN && v <= INT16_MAX); }

std::string RangeText(int32_t low, int32_t high) {
  return std::to_string(low) + ".." + std::to_string(high) + " Hz";
}

// Min FFT Freq: the given band, checked against the range from 0 Hz (bin 0) to the printed
// range's top. A band that is reversed, negative or wholly above the top is a usage error;
// one that reaches past the top is cut there, so that its bins stay the range's.
int32_t GivenBandLow() {
  const AnalysisRecord& st = AnalysisState;
  GivenBand& band = given_band;
  // An edge that does not fit its field meets the dialog's own error (201) as it is read; a
  // span that is not above zero (a negative DataSkips) has no range to hold the band against,
  // and the pass goes on to meet that setting's own error.
  if (!FitsField(band.low) || !FitsField(band.high) || !(st.RecordSpan > 0.0f)) return band.low;
  const std::string range = RangeText(st.RangeLowHz, st.RangeHighHz);
  std::string problem;
  if (band.low > band.high) {
    problem = "the band " + band.text + " is reversed (LO above HI); the range is " + range;
  } else if (band.low < 0) {
    problem = "the band " + band.text + " reaches below 0 Hz; the range is " + range;
  } else if (band.low > st.RangeHighHz) {
    problem = "the band " + band.text + " lies outside the range " + range;
  }
  if (!problem.empty()) EndRun(kStatusUsage, "specan: " + problem + "\n");
  if (band.high > st.RangeHighHz) {
    band.high = st.RangeHighHz;
    WriteAll(STDERR_FILENO,
             "specan: warning: the band is cut to " + RangeText(band.low, band.high) + "\n");
  }
  return band.low;
}

int32_t GivenBandHigh() { return given_band.high; }

}  // namespace

// The band's edges, when not given, come from the covered range, which the dialog derives
// before it asks for the band: the lowest whole hertz above bin 0, and the printed range's
// upper end. A given band is checked against that range as its first edge is read.
std::vector<ScriptLine> DialogScript(const CommandLine& command, FileNameAnswer file) {
  std::vector<ScriptLine> lines;
  if (command.band_low && command.band_high) {
    given_band = {*command.band_low + ":" + *command.band_high,
                  ParseIntegerAnswer(*command.band_low).value,
                  ParseIntegerAnswer(*command.band_high).value};
  }
  for (const std::optional<std::string>& answer : DialogAnswers(command, file)) {
    if (lines.size() == kBandLowAnswer && answer) {
      lines.push_back(ScriptLine{{}, nullptr, GivenBandLow});
    } else if (lines.size() == kBandHighAnswer && answer) {
      lines.push_back(ScriptLine{{}, nullptr, GivenBandHigh});
    } else if (answer) {
      lines.push_back(ScriptLine{*answer});
    } else if (lines.size() == kBandLowAnswer) {
      lines.push_back(ScriptLine{{}, nullptr, LowestBandOfThisPass});
    } else {
      lines.push_back(ScriptLine{{}, &AnalysisState.RangeHighHz});
    }
  }
  return lines;
}

int32_t LowestBandHz(float record_span) {
  const long double t = record_span;
  // No whole hertz above 0 has a bin above 0 on a span below zero (a negative DataSkips): the
  // band starts at 1 Hz, and the pass goes on to meet that setting's own error.
  if (!(t > 0.0L)) return 1;
  // The dialog's own conversion of a typed frequency to its bin, RoundToInt(hz * t), is above
  // 0 from the first hz with hz * t > 1/2 (the product is exact in 80 bits). The search starts
  // just below the quotient, so it takes a step or two whatever the span.
  const long double below = std::floor(0.5L / t) - 1.0L;
  if (below >= static_cast<long double>(INT32_MAX - 4)) return INT32_MAX;
  int32_t hz = below > 1.0L ? static_cast<int32_t>(below) : 1;
  while (RoundToInt(hz * t) < 1) ++hz;
  return hz;
}

namespace {

// The summary of the pass just run, as one file's run prints it.
std::string PassSummary() {
  const AnalysisRecord& st = AnalysisState;
  const PeakFound peak = LastPeak();
  const long double estimate = peak.found ? EstimatePeakHz(peak.bin) : 0.0L;
  const SampleSource& source = LastSampleSource();
  return (source.decoded ? FormatSource(source.format.name, source.format.rate,
                                        source.format.channels, source.format.Seconds(),
                                        source.start_seconds)
                         : std::string()) +
         FormatSummary(peak.found, st.PeakBin, peak.bin, estimate, st.RecordSpan,
                       st.PeakMagnitude, st.FftKind == 0) +
         (MusicAsked() ? FormatMusicSummary(Music(), PassMusic(), peak.found, estimate,
                                            st.RecordSpan)
                       : std::string());
}

void WriteSummary(const std::string& text) {
  if (const int err = WriteAll(STDOUT_FILENO, text); err != 0)
    OutputFailed(std::string("cannot write the summary: ") + std::strerror(err));
}

// What the run sets on the record before its first pass, which each file's fresh record
// takes again (a file's own rate, --rate native, is that file's only).
struct RunSettings {
  WindowKind window;
  bool wide_sizes;
  long double rate;
  int64_t rate_numerator;
  int64_t rate_denominator;
};

RunSettings SettingsOfTheRun() {
  const AnalysisRecord& st = AnalysisState;
  return {st.Window, st.WideSizes, st.SampleRate, st.RateNumerator, st.RateDenominator};
}

// One file's pass from a fresh record, as a run of that file alone makes it. A failure that
// would end such a run ends the pass only: its status and report, else nullopt.
std::optional<RunEnded> PassOfFile(const CommandLine& command, const RunSettings& run,
                                   const std::string& file, int place) {
  // %d is the file's place in the run, whichever file failed before it and wherever it runs.
  SetPassesRun(place);
  CommandLine one = command;
  one.file = file;
  ResetAnalysisState();
  AnalysisRecord& st = AnalysisState;
  st.Window = run.window;
  st.WideSizes = run.wide_sizes;
  st.SampleRate = run.rate;
  st.RateNumerator = run.rate_numerator;
  st.RateDenominator = run.rate_denominator;
  try {
    const RecoverableScope scope;
    // The span follows the file's own rate: it is read before the settings.
    if (one.rate_native) TakeOwnRate(file, one.raw);
    ConsoleOpenScripted(DialogScript(one, FileNameAnswer::kGiven));
    RunPassSteps();
    WriteAll(STDERR_FILENO, NotSpectrumWarning(AnalysisState.NumSamples));
  } catch (RunEnded& ended) {
    return std::move(ended);
  }
  return std::nullopt;
}

// A report as the error column and the line after the file's name give it: one line, without
// the program's name.
std::string ReasonOf(std::string report) {
  constexpr std::string_view kName = "specan: ";
  if (report.starts_with(kName)) report.erase(0, kName.size());
  while (!report.empty() && report.back() == '\n') report.pop_back();
  // A cause told before the report (a file that cannot be opened) is the telling line.
  if (const size_t end = report.find('\n');
      end != std::string::npos && report.compare(end + 1, 14, "Runtime error ") == 0)
    report.erase(end);
  for (char& c : report)
    if (c == '\n') c = ' ';
  return report;
}

// One file of the run as the loop takes it: its pass, then its report on standard error and
// its summary (or row) on standard output. The status of its failure, else 0.
int FileOfTheRun(const CommandLine& command, const RunSettings& settings,
                 const std::vector<std::string>& files, size_t place) {
  const std::string& file = files[place];
  const bool several = files.size() > 1;
  const std::optional<RunEnded> failed =
      PassOfFile(command, settings, file, static_cast<int>(place));
  if (failed) {
    // Alone, the run ends with the report as it stands; among several, it names the file.
    WriteAll(STDERR_FILENO, several ? MessageLine(file + ": " + ReasonOf(failed->report))
                                    : failed->report);
  }
  if (command.summary_csv) {
    const std::string reason = failed ? ReasonOf(failed->report) : std::string();
    WriteSummary(SummaryCsvRow(file, failed ? &reason : nullptr));
  } else {
    const std::string heading = several ? "file: " + SafeText(file) + "\n" : std::string();
    if (failed && several) WriteSummary(heading + "error: " + ReasonOf(failed->report) + "\n");
    if (!failed) WriteSummary(heading + PassSummary());
  }
  return failed ? failed->status : kStatusNormal;
}

// Files spread over worker processes (--jobs). Each worker, a copy of the process forked once
// the run's settings are set, runs a file's pass as the loop does, its standard output and
// standard error captured in the slot's own memory files (no bound on what a pass writes);
// the process that started them takes the slots back in the files' order and writes what each
// captured, its standard error before its standard output, as one process writes them. Where
// both are one file (a terminal, 2>&1) a single capture keeps their interleaving too.

struct FileJob {
  int32_t file;          // its place in the run
  int32_t status;        // of its failure, else 0
  int32_t ended_status;  // -1; else the run ended in the worker with this status
  pid_t worker;          // that works on it, once one does
};

struct FileJobsRun {
  const CommandLine* command = nullptr;
  const RunSettings* settings = nullptr;
  const std::vector<std::string>* files = nullptr;
  std::vector<int> out;  // per slot: the capture of standard output
  std::vector<int> err;  // per slot: of standard error (out's own where they are one)
  pid_t starter = 0;
};
FileJobsRun file_jobs;

// In a worker: the slot being worked on.
int file_worker_slot = -1;
FileJob* file_worker_job = nullptr;

// The worker's run ended outside a file's pass: the report goes where it would have, and the
// starter ends the run with the status when it comes to this file.
void FileWorkerEnded(int status, std::string_view report) {
  std::fflush(nullptr);
  WriteAll(ReportIsOnStandardError() ? STDERR_FILENO : STDOUT_FILENO, report);
  file_worker_job->ended_status = status;
  EndWorkerAfter(file_worker_slot);
}

void StartFileWorker() {
  SetRunEndHook(FileWorkerEnded);
  // A worker writes result files of its own: when the run ends it ends by SIGTERM, and its
  // fatal signals remove the temporary it may be writing.
  InstallFatalSignals();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != file_jobs.starter) _exit(0);
}

void WorkOnFile(int slot, void* memory) {
  FileJob& job = *static_cast<FileJob*>(memory);
  job.worker = getpid();
  file_worker_slot = slot;
  file_worker_job = &job;
  const size_t s = static_cast<size_t>(slot);
  dup2(file_jobs.out[s], STDOUT_FILENO);
  dup2(file_jobs.err[s] >= 0 ? file_jobs.err[s] : file_jobs.out[s], STDERR_FILENO);
  job.status = FileOfTheRun(*file_jobs.command, *file_jobs.settings, *file_jobs.files,
                            static_cast<size_t>(job.file));
  std::fflush(nullptr);
}

// What a capture holds, and the capture emptied for the next file.
std::string TakeCapture(int fd) {
  std::string text;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
    // A capture that cannot be emptied would give its text to the next file: a fault.
    std::abort();
  }
  return text;
}

// A capture in memory; -1 when none can be had (the run takes one process then).
int Capture() { return memfd_create("specan-file", MFD_CLOEXEC); }

bool SameFile(int a, int b) {
  struct stat sa{};
  struct stat sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void CloseCaptures() {
  for (std::vector<int>* fds : {&file_jobs.out, &file_jobs.err}) {
    for (const int fd : *fds)
      if (fd >= 0) close(fd);
    fds->clear();
  }
}

// The sound module, loaded once here for every worker to inherit, when a file is sound.
void LoadSoundModuleFor(const CommandLine& command, const std::vector<std::string>& files) {
  if (command.raw) return;
  for (const std::string& file : files) {
    // Only a regular file is read ahead of its pass: a FIFO's or a device's bytes are the pass's.
    struct stat st{};
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    uint8_t head[64];
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    const ssize_t n = read(fd, head, sizeof head);
    close(fd);
    if (n <= 0 || SoundContainerOf(head, static_cast<size_t>(n)) == SoundContainer::kNone)
      continue;
    std::string reason;
    SoundResampler::Create(44100.0, reason);
    return;
  }
}

// The files from first on, each in the slot's worker, written in order; false when no worker
// could be had (nothing written then). *status that of the first failure, *next the first file
// left to the caller (the workers gone before they took it).
bool FilesInJobs(const CommandLine& command, const RunSettings& settings,
                 const std::vector<std::string>& files, int jobs, int* status, size_t* next) {
  const int workers = std::min({jobs, static_cast<int>(files.size()), 128});
  if (workers < 2) return false;
  const int slots = std::min(2 * workers, static_cast<int>(files.size()));
  FileJobsRun& run = file_jobs;
  run.command = &command;
  run.settings = &settings;
  run.files = &files;
  run.starter = getpid();
  // Where both are one file, one capture keeps their interleaving.
  const bool one_file = SameFile(STDOUT_FILENO, STDERR_FILENO);
  for (int s = 0; s < slots; ++s) {
    run.out.push_back(Capture());
    run.err.push_back(one_file ? -1 : Capture());
    if (run.out.back() < 0 || (!one_file && run.err.back() < 0)) {
      CloseCaptures();
      return false;
    }
  }
  LoadSoundModuleFor(command, files);
  WorkerProcesses pool;
  if (!pool.Start(workers, slots, sizeof(FileJob), StartFileWorker, WorkOnFile)) {
    CloseCaptures();
    return false;
  }
  int running = workers;
  std::deque<int> order;
  std::vector<int> free;
  std::vector<char> done(static_cast<size_t>(slots), 0);
  std::vector<int> died(static_cast<size_t>(slots), 0);  // of this signal, in its worker
  for (int s = slots - 1; s >= 0; --s) free.push_back(s);
  size_t handed = 0;
  *next = 0;
  while (*next < files.size()) {
    while (!free.empty() && handed < files.size() && running > 0) {
      const int slot = free.back();
      free.pop_back();
      FileJob& job = *static_cast<FileJob*>(pool.Slot(slot));
      job = {static_cast<int32_t>(handed++), kStatusNormal, -1, 0};
      pool.Hand(slot);
      order.push_back(slot);
    }
    const int slot = order.front();
    const size_t s = static_cast<size_t>(slot);
    while (!done[s] && !died[s]) {
      pollfd ready{pool.DoneFd(), POLLIN, 0};
      poll(&ready, 1, 100);
      bool came = false;
      for (int d = pool.TakeDone(); d >= 0; d = pool.TakeDone()) {
        done[static_cast<size_t>(d)] = 1;
        came = true;
      }
      if (came) continue;
      for (int ended = pool.EndedWorkerStatus(); ended >= 0; ended = pool.EndedWorkerStatus()) {
        --running;
        if (!WIFSIGNALED(ended)) continue;
        // A worker that died of a signal ends the run by it, as the one process would have
        // once the files before its own were written: its file is the one whose worker is
        // gone (a slot given back before its worker ended is taken first).
        for (int d = pool.TakeDone(); d >= 0; d = pool.TakeDone()) done[static_cast<size_t>(d)] = 1;
        bool found = false;
        for (const int o : order) {
          const FileJob& job = *static_cast<const FileJob*>(pool.Slot(o));
          if (done[static_cast<size_t>(o)] || died[static_cast<size_t>(o)] || job.worker <= 0 ||
              kill(job.worker, 0) == 0 || errno != ESRCH)
            continue;
          died[static_cast<size_t>(o)] = WTERMSIG(ended);
          found = true;
        }
        if (!found) DieOfSignal(WTERMSIG(ended));
      }
      if (running > 0) continue;
      for (int d = pool.TakeDone(); d >= 0; d = pool.TakeDone()) done[static_cast<size_t>(d)] = 1;
      // Every worker ended its run in a slot after this one: the caller takes the rest.
      if (!done[s] && !died[s]) break;
    }
    if (!done[s] && !died[s]) break;
    const FileJob job = *static_cast<const FileJob*>(pool.Slot(slot));
    if (run.err[s] >= 0) WriteAll(STDERR_FILENO, TakeCapture(run.err[s]));
    const std::string out = TakeCapture(run.out[s]);
    if (!out.empty()) WriteSummary(out);
    if (died[s]) DieOfSignal(died[s]);
    if (job.ended_status >= 0) EndRun(job.ended_status, {});
    if (*status == kStatusNormal) *status = job.status;
    ++*next;
    order.pop_front();
    done[s] = 0;
    free.push_back(slot);
  }
  pool.Stop();
  CloseCaptures();
  return true;
}

}  // namespace

int RunOneShot(const RunDescription& run) {
  const CommandLine& command = run.command;
  // The break ends a pass run from the command line by SIGINT itself, as a script running it
  // in a loop expects; like the other fatal signals it removes what must not be left first.
  InstallFatalSignals();
  InstallBreakAsFatal();

  const std::vector<std::string> files =
      command.files.empty() ? std::vector<std::string>{command.file} : command.files;
  const bool several = files.size() > 1;
  if (several) KeepFreedMemory();
  if (command.summary_csv) WriteSummary(SummaryCsvHeader());
  const RunSettings settings = SettingsOfTheRun();
  int status = kStatusNormal;
  size_t first = 0;
  // Standard input is read once, in order: a run that reads it takes one process.
  const bool jobs_fit = several && std::find(files.begin(), files.end(), "-") == files.end();
  const int jobs = command.jobs ? static_cast<int>(std::min<int64_t>(
                                      ParseIntegerAnswer(*command.jobs).value, 1 << 20))
                                : AvailableCores();
  if (jobs_fit && jobs > 1) FilesInJobs(command, settings, files, jobs, &status, &first);
  for (size_t i = first; i < files.size(); ++i) {
    const int failed = FileOfTheRun(command, settings, files, i);
    if (status == kStatusNormal) status = failed;
  }
  return status;
}
