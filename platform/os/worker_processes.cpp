// SPDX-License-Identifier: MIT
#include "platform/os/worker_processes.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>

namespace {

// The worker's end of the pipe that gives slots back.
int worker_done_write = -1;

// A slot number goes whole through a pipe: a write of 4 bytes is atomic, so readers that
// share the pipe each take whole numbers.
bool ReadSlot(int fd, int32_t* slot) {
  for (;;) {
    const ssize_t n = read(fd, slot, sizeof *slot);
    if (n == static_cast<ssize_t>(sizeof *slot)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

void WriteSlot(int fd, int32_t slot) {
  while (write(fd, &slot, sizeof slot) < 0 && errno == EINTR) {
  }
}

// A worker's signals: the break and the ends a terminal sends go to the starter, which ends
// the run and with it the workers; a worker itself only dies of them.
void WorkerSignals() {
  std::signal(SIGINT, SIG_IGN);
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH,
                        SIGPIPE, SIGCHLD})
    std::signal(sig, SIG_DFL);
}

[[noreturn]] void RunWorker(pid_t starter, int hand_read, void* memory, size_t slot_bytes,
                            void (*start)(), void (*work)(int, void*)) {
  // Ends with its starter, whichever way that ends.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != starter) _exit(0);
  WorkerSignals();
  start();
  int32_t slot;
  while (ReadSlot(hand_read, &slot)) {
    work(slot, static_cast<char*>(memory) + static_cast<size_t>(slot) * slot_bytes);
    WriteSlot(worker_done_write, slot);
  }
  _exit(0);
}

}  // namespace

int AvailableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

WorkerProcesses::~WorkerProcesses() {
  KillAll();
  if (memory_) munmap(memory_, mapped_);
}

bool WorkerProcesses::Start(int workers, int slots, size_t slot_bytes, void (*start)(),
                            void (*work)(int slot, void* memory)) {
  // Slots start on a page, so that two workers never write the same page.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  slot_bytes_ = (slot_bytes + page - 1) / page * page;
  slots_ = slots;
  mapped_ = slot_bytes_ * static_cast<size_t>(slots);
  void* memory = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) return false;
  memory_ = memory;
  int hand[2];
  int done[2];
  if (pipe2(hand, O_CLOEXEC) != 0) return false;
  if (pipe2(done, O_CLOEXEC) != 0) {
    close(hand[0]);
    close(hand[1]);
    return false;
  }
  // A worker's end is waited for: one started with SIGCHLD ignored would reap its workers
  // unseen, and a worker that died would be waited on for ever.
  std::signal(SIGCHLD, SIG_DFL);
  // What is buffered is written once, by the starter, not again by each copy.
  std::fflush(nullptr);
  const pid_t starter = getpid();
  for (int i = 0; i < workers; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(hand[1]);
      close(done[0]);
      worker_done_write = done[1];
      RunWorker(starter, hand[0], memory_, slot_bytes_, start, work);
    }
    if (pid < 0) break;
    workers_.push_back(pid);
  }
  close(hand[0]);
  close(done[1]);
  hand_write_ = hand[1];
  done_read_ = done[0];
  if (static_cast<int>(workers_.size()) != workers) {
    KillAll();
    return false;
  }
  fcntl(done_read_, F_SETFL, fcntl(done_read_, F_GETFL) | O_NONBLOCK);
  return true;
}

void* WorkerProcesses::Slot(int slot) const {
  return static_cast<char*>(memory_) + static_cast<size_t>(slot) * slot_bytes_;
}

void WorkerProcesses::Hand(int slot) { WriteSlot(hand_write_, slot); }

int WorkerProcesses::TakeDone() {
  int32_t slot;
  return ReadSlot(done_read_, &slot) ? slot : -1;
}

int WorkerProcesses::EndedWorkerStatus() {
  for (const pid_t pid : workers_) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // Waited for now: not again.
      std::erase(workers_, pid);
      return status;
    }
  }
  return -1;
}

void WorkerProcesses::Stop() {
  if (hand_write_ >= 0) close(hand_write_);
  hand_write_ = -1;
  for (const pid_t pid : workers_) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  workers_.clear();
  if (done_read_ >= 0) close(done_read_);
  done_read_ = -1;
}

void WorkerProcesses::KillAll() {
  for (const pid_t pid : workers_) kill(pid, SIGKILL);
  Stop();
}

void EndWorkerAfter(int slot) {
  WriteSlot(worker_done_write, slot);
  _exit(0);
}
