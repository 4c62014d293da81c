// SPDX-License-Identifier: MIT
#include "platform/os/share_out.h"

#include <gtest/gtest.h>

#include <fenv.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Every piece runs once, whatever the threads asked for against the pieces; the threads besides
// the caller's take no signal (the break stays the caller's), and the caller's mask is kept;
// every thread rounds as the caller does.
TEST(ShareOut, EveryPieceOnceAndNoSignalOnTheOtherThreads) {
  for (const int threads : {0, 1, 3, 64}) {
    for (const size_t count : {size_t{0}, size_t{1}, size_t{5}, size_t{1000}}) {
      std::vector<std::atomic<int>> runs(count);
      std::mutex lock;
      std::set<std::thread::id> ids;
      bool blocked_elsewhere = true;
      bool rounding_kept = true;
      const std::thread::id caller = std::this_thread::get_id();
      const int rounding = fegetround();
      fesetround(FE_DOWNWARD);
      ShareOut(threads, count, [&](size_t i) {
        ++runs[i];
        const bool downward = fegetround() == FE_DOWNWARD;
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        std::lock_guard<std::mutex> hold(lock);
        ids.insert(std::this_thread::get_id());
        rounding_kept = rounding_kept && downward;
        if (std::this_thread::get_id() != caller)
          blocked_elsewhere = blocked_elsewhere && sigismember(&mask, SIGINT) == 1 &&
                              sigismember(&mask, SIGTERM) == 1;
      });
      fesetround(rounding);
      EXPECT_TRUE(rounding_kept) << threads << " " << count;
      for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i], 1) << threads << " " << count << " " << i;
      EXPECT_TRUE(blocked_elsewhere) << threads << " " << count;
      EXPECT_LE(ids.size(), static_cast<size_t>(std::max(threads, 1)));
      sigset_t mine;
      pthread_sigmask(SIG_SETMASK, nullptr, &mine);
      EXPECT_EQ(sigismember(&mine, SIGINT), 0);
    }
  }
}

}  // namespace
