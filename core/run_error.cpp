// SPDX-License-Identifier: MIT
#include "core/run_error.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/safe_text.h"

const char* CurrentPlace = "RunPasses";

namespace {

void (*cleanup_hook)() = nullptr;
RunEndHook end_hook = nullptr;
RunConsoleWriter console_writer = nullptr;
std::FILE* report_stream = nullptr;  // standard output unless told otherwise
int recoverable_depth = 0;

}  // namespace

void SetRunCleanup(void (*cleanup)()) { cleanup_hook = cleanup; }
void SetRunEndHook(RunEndHook hook) { end_hook = hook; }
void SetRunConsoleWriter(RunConsoleWriter writer) { console_writer = writer; }
void ReportOnStandardError() { report_stream = stderr; }
bool ReportIsOnStandardError() { return report_stream == stderr; }

RecoverableScope::RecoverableScope() { ++recoverable_depth; }
RecoverableScope::~RecoverableScope() { --recoverable_depth; }

void RunError(int code) {
  char report[96];
  std::snprintf(report, sizeof report, "Runtime error %03d at %s.\n", code, CurrentPlace);
  EndRun(code, report);
}

void RunErrorTold(int code, std::string_view message, RunMessageWriter writer) {
  if (recoverable_depth == 0) {
    writer(message);
    RunError(code);
  }
  char report[96];
  std::snprintf(report, sizeof report, "Runtime error %03d at %s.\n", code, CurrentPlace);
  EndRun(code, MessageLine(message) + report);
}

void EndRun(int status, std::string_view report) {
  if (cleanup_hook) cleanup_hook();
  // A report may name a file or quote a library: it reaches the terminal made safe.
  const std::string safe = SafeLines(report);
  if (recoverable_depth > 0) throw RunEnded{status, safe};
  if (end_hook) end_hook(status, safe);
  std::FILE* out = report_stream ? report_stream : stdout;
  std::fwrite(safe.data(), 1, safe.size(), out);
  std::fflush(out);
  // _exit: no static destructors or atexit handlers of libraries run after the report, and
  // the exit status is exactly the one given.
  _exit(status);
}

void GraphicsNotInitialized() {
  if (console_writer) console_writer("BGI Error: Graphics not initialized (use InitGraph)\n");
  EndRun(kStatusGraphics, "");
}

void OutputFailed(std::string_view message) {
  ReportOnStandardError();
  EndRun(kStatusOutputFailed, MessageLine(message));
}
