// SPDX-License-Identifier: MIT
// Worker processes on slots of shared memory: every slot handed out comes back with its work
// done, by a copy of the process's state as it stood at the start; a worker that ends its work
// early gives its slot back; one that dies of a signal is told; none is left running.
#include "platform/os/worker_processes.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <vector>

namespace {

struct TestSlot {
  int64_t input;
  int64_t output;
  pid_t worker;
};

// Set before the workers start: each sees it as it stood then.
int64_t factor = 0;

void Nothing() {}

void Multiply(int, void* memory) {
  auto& slot = *static_cast<TestSlot*>(memory);
  slot.output = slot.input * factor;
  slot.worker = getpid();
  if (slot.input == -1) EndWorkerAfter(0);  // ends as a worker's run-time error ends it
  if (slot.input == -2) raise(SIGTERM);
}

// The next slot to come back, waiting up to 10 s.
int AwaitDone(WorkerProcesses& workers) {
  for (int waited = 0; waited < 1000; ++waited) {
    const int slot = workers.TakeDone();
    if (slot >= 0) return slot;
    pollfd p{workers.DoneFd(), POLLIN, 0};
    poll(&p, 1, 10);
  }
  return -1;
}

bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

TEST(WorkerProcesses, EverySlotComesBackDoneByTheWorkersCopies) {
  factor = 7;
  WorkerProcesses workers;
  ASSERT_TRUE(workers.Start(3, 4, sizeof(TestSlot), Nothing, Multiply));
  factor = 0;  // the workers' copies keep 7
  std::vector<pid_t> seen;
  int64_t next = 1;
  int out = 0;
  for (int s = 0; s < 4; ++s) {
    static_cast<TestSlot*>(workers.Slot(s))->input = next++;
    workers.Hand(s);
    ++out;
  }
  int64_t sum = 0;
  while (out > 0) {
    const int s = AwaitDone(workers);
    ASSERT_GE(s, 0);
    --out;
    auto& slot = *static_cast<TestSlot*>(workers.Slot(s));
    EXPECT_EQ(slot.output, slot.input * 7);
    EXPECT_NE(slot.worker, getpid());
    seen.push_back(slot.worker);
    sum += slot.input;
    if (next <= 40) {
      slot.input = next++;
      workers.Hand(s);
      ++out;
    }
  }
  EXPECT_EQ(sum, 40 * 41 / 2);
  EXPECT_EQ(workers.EndedWorkerStatus(), -1);
  workers.Stop();
  for (const pid_t pid : seen) EXPECT_TRUE(Gone(pid)) << pid;
}

TEST(WorkerProcesses, AnEndedWorkerGivesItsSlotBackAndOneThatDiesIsTold) {
  factor = 1;
  WorkerProcesses workers;
  ASSERT_TRUE(workers.Start(2, 2, sizeof(TestSlot), Nothing, Multiply));
  auto& ending = *static_cast<TestSlot*>(workers.Slot(0));
  ending.input = -1;
  workers.Hand(0);
  ASSERT_EQ(AwaitDone(workers), 0);
  EXPECT_EQ(ending.output, -1);
  // The worker ended after giving its slot back: with status 0.
  int status = -1;
  for (int i = 0; i < 1000 && status < 0; ++i, usleep(10000)) status = workers.EndedWorkerStatus();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto& dying = *static_cast<TestSlot*>(workers.Slot(1));
  dying.input = -2;
  workers.Hand(1);
  status = -1;
  for (int i = 0; i < 1000 && status < 0; ++i, usleep(10000)) status = workers.EndedWorkerStatus();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(workers.TakeDone(), -1);
  const pid_t worker = dying.worker;
  workers.Stop();
  EXPECT_TRUE(Gone(worker));
}

TEST(WorkerProcesses, TheDestructorEndsWorkersStillAtWork) {
  std::vector<pid_t> pids;
  {
    WorkerProcesses workers;
    ASSERT_TRUE(workers.Start(2, 2, sizeof(TestSlot), Nothing, [](int, void* memory) {
      static_cast<TestSlot*>(memory)->worker = getpid();
      pause();
    }));
    for (int s = 0; s < 2; ++s) {
      static_cast<TestSlot*>(workers.Slot(s))->worker = 0;
      workers.Hand(s);
    }
    for (int s = 0; s < 2; ++s) {
      auto* slot = static_cast<volatile TestSlot*>(workers.Slot(s));
      for (int i = 0; i < 1000 && slot->worker == 0; ++i) usleep(10000);
      pids.push_back(static_cast<pid_t>(slot->worker));
    }
  }
  for (const pid_t pid : pids) {
    EXPECT_NE(pid, 0);
    EXPECT_TRUE(Gone(pid)) << pid;
  }
}

TEST(WorkerProcesses, AvailableCoresCountsAtLeastOne) { EXPECT_GE(AvailableCores(), 1); }

}  // namespace
