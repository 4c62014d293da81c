// SPDX-License-Identifier: MIT
#include "platform/files/break_pause.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/terminal/console_source.h"

namespace {

// A timer read like a file: the console's wait for a readable source is the one wait that
// also wakes at the break.
int Timer() {
  static int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  return timer;
}

}  // namespace

void PauseBesideBreak(int milliseconds) {
  const int timer = Timer();
  if (timer < 0) {
    poll(nullptr, 0, milliseconds);
    return;
  }
  itimerspec when{};
  // A zero time would disarm the timer: the shortest wait is one nanosecond.
  when.it_value.tv_sec = milliseconds / 1000;
  when.it_value.tv_nsec = milliseconds > 0 ? (milliseconds % 1000) * 1000000L : 1;
  timerfd_settime(timer, 0, &when, nullptr);
  ConsoleAwaitReadable(timer);
  uint64_t expirations;
  ssize_t ignored = read(timer, &expirations, sizeof expirations);
  (void)ignored;
}
