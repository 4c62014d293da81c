// SPDX-License-Identifier: MIT
// Every way the run ends, and the one report of a run-time error.
#pragma once

// Exit statuses and run-time error numbers, kept in sync with the README.
enum RunStatus : int {
  kStatusNormal = 0,            // end of console input at the key wait
  kStatusGraphics = 1,          // drawing while graphics did not start
  kStatusUsage = 2,             // unknown command-line argument
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorEndOfInput = 100,       // console input ended inside a line input
  kErrorInvalidNumber = 106,
  kErrorDriveNotReady = 152,
  kErrorDataError = 154,
  kErrorGeneralFailure = 162,
  kErrorDivisionByZero = 200,
  kErrorRange = 201,            // a value that does not fit its field, or an index outside its buffer
  kErrorInvalidOperation = 207, // ln of a non-positive number, a non-finite or out-of-range rounding
  kStatusBreak = 255,           // the break key
};

// Name of the step that runs now; the run-time error report names it as the place.
extern const char* CurrentPlace;

// Restores the terminal, writes "Runtime error NNN at PLACE." to standard output and ends
// the run with status NNN.
[[noreturn]] void RunError(int code);
