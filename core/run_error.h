// SPDX-License-Identifier: MIT
// Every way the run ends, and the one report of a run-time error.
#pragma once

#include <string>
#include <string_view>

// Exit statuses and run-time error numbers, kept in sync with the README.
enum RunStatus : int {
  kStatusNormal = 0,            // end of console input at the key wait
  kStatusGraphics = 1,          // drawing while graphics did not start
  kStatusUsage = 2,             // a malformed command line, or a start past the file's end
  kStatusCannotDecode = 65,     // a sound file that cannot be decoded (one pass)
  kStatusNoInput = 69,          // live analysis: no sound input (no server, module or source)
  kStatusOutputFailed = 73,     // a result file (or the summary) that could not be written
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorEndOfInput = 100,       // console input ended inside a line input
  kErrorWriteFault = 101,       // console output failed (a full disk, a closed descriptor)
  kErrorInvalidNumber = 106,
  kErrorDriveNotReady = 152,
  kErrorDataError = 154,
  kErrorGeneralFailure = 162,
  kErrorDivisionByZero = 200,
  kErrorRange = 201,            // a value that does not fit its field, or an index outside its buffer
  kErrorInvalidOperation = 207, // ln of a non-positive number, a non-finite or out-of-range rounding
  kStatusBreak = 255,           // the break key
  kStatusNoCoprocessor = 255,   // no 80-bit extended arithmetic: "Numeric co-processor required"
};

// Name of the step that runs now; the run-time error report names it as the place.
extern const char* CurrentPlace;

// Writes "Runtime error NNN at PLACE." and ends the run with status NNN.
[[noreturn]] void RunError(int code);

// RunError after "specan: MESSAGE", the cause told: within a RecoverableScope the report
// carries that line before its own, so that a run of several files can give it as the file's
// reason; otherwise the line goes on standard error through the platform's writer first.
using RunMessageWriter = void (*)(std::string_view message);
[[noreturn]] void RunErrorTold(int code, std::string_view message, RunMessageWriter writer);

// Ends the run: the end hook first (the console restores the terminal there), then the report
// (if any, made safe line by line: core/safe_text.h) on standard output, then exit with the
// status.
[[noreturn]] void EndRun(int status, std::string_view report);

// Within a RecoverableScope, EndRun (and so RunError and OutputFailed) ends the work of the
// scope instead of the run: the cleanup hook runs, then EndRun throws RunEnded with the status
// and the report made safe, and the end hook and the exit are left to the run's own end. A
// run that analyses several files keeps going past one that fails this way.
struct RunEnded {
  int status;
  std::string report;
};
class RecoverableScope {
 public:
  RecoverableScope();
  ~RecoverableScope();
  RecoverableScope(const RecoverableScope&) = delete;
  RecoverableScope& operator=(const RecoverableScope&) = delete;
};

// The graphics system's own report of drawing while the last start-up failed: "BGI Error:
// Graphics not initialized (use InitGraph)" and a line end on the console, under what the pass
// wrote there, then the end of the run with status 1 (kStatusGraphics) as EndRun ends it.
[[noreturn]] void GraphicsNotInitialized();

// The one way to status 73: a result (a file, the summary, the help) that could not be
// written. Writes "specan: MESSAGE" and a line end on standard error (MessageLine), whatever the
// run's report stream, and ends the run as EndRun does.
[[noreturn]] void OutputFailed(std::string_view message);

// Where the report goes: standard output (the default) or, for a pass run from the command
// line, whose standard output carries the summary only, standard error.
void ReportOnStandardError();
// Whether it goes there.
bool ReportIsOnStandardError();

// Called first on every way out through EndRun: the platform removes there what must not
// outlive the run (a result's unfinished temporary). One at a time.
void SetRunCleanup(void (*cleanup)());

// Where the run writes on the console (the report of GraphicsNotInitialized): the console
// registers its writer when it is chosen. Until one is, nothing is written there.
using RunConsoleWriter = void (*)(std::string_view text);
void SetRunConsoleWriter(RunConsoleWriter writer);

// The platform's last word before the run ends. The base calls nothing above it: the console
// registers its restore here, and the unit tests a hook that throws instead of exiting. A hook
// that returns lets the exit go ahead.
using RunEndHook = void (*)(int status, std::string_view report);
void SetRunEndHook(RunEndHook hook);
