// SPDX-License-Identifier: MIT
#include "core/run_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

const char* CurrentPlace = "RunPasses";

namespace {

RunEndHook end_hook = nullptr;
int report_fd = STDOUT_FILENO;

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // nobody can read the report any more
    }
  }
}

}  // namespace

void SetRunEndHook(RunEndHook hook) { end_hook = hook; }
void SetReportFd(int fd) { report_fd = fd; }

void RunError(int code) {
  char report[96];
  std::snprintf(report, sizeof report, "Runtime error %03d at %s.\n", code, CurrentPlace);
  EndRun(code, report);
}

void EndRun(int status, std::string_view report) {
  if (end_hook) end_hook(status, report);
  std::fflush(stdout);
  WriteAll(report_fd, report);
  // _exit: no static destructors or atexit handlers of libraries run after the report, and
  // the exit status is exactly the one given.
  _exit(status);
}
