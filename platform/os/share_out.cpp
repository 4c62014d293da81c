// SPDX-License-Identifier: MIT
#include "platform/os/share_out.h"

#include <fenv.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

void ShareOut(int threads, size_t count, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  const auto run = [&] {
    for (size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> helpers;
  const size_t wanted = std::min(static_cast<size_t>(std::max(threads, 1)), count);
  if (wanted > 1) {
    // The caller's rounding and precision (the x87 control word, MXCSR) hold on every thread.
    fenv_t environment;
    fegetenv(&environment);
    const auto helper = [&run, environment] {
      fesetenv(&environment);
      run();
    };
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    for (size_t t = 1; t < wanted; ++t) {
      try {
        helpers.emplace_back(helper);
      } catch (const std::system_error&) {
        break;
      }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  run();
  for (std::thread& helper : helpers) helper.join();
}
