// SPDX-License-Identifier: MIT
// Forked worker processes that work on slots of one shared mapping, for work that spreads over
// the cores: each worker is a copy of the process as it stood when they started, so every
// static it works on is its own, and only the slots are shared. The process that started them
// fills a slot, hands it out, and takes it back once a worker has done its work there.
#pragma once

#include <cstddef>
#include <sys/types.h>
#include <vector>

// The cores this process may run on (its affinity), at least 1.
int AvailableCores();

class WorkerProcesses {
 public:
  WorkerProcesses() = default;
  WorkerProcesses(const WorkerProcesses&) = delete;
  WorkerProcesses& operator=(const WorkerProcesses&) = delete;
  // Workers still running are killed and waited for.
  ~WorkerProcesses();

  // Maps slots of slot_bytes each and forks workers; each runs start() once, then work(slot,
  // memory) for every slot handed to it, and ends when the pool stops or its starter ends.
  // A worker never returns into the caller's code. False (nothing left running) when the
  // mapping, a pipe or a fork failed.
  bool Start(int workers, int slots, size_t slot_bytes, void (*start)(),
             void (*work)(int slot, void* memory));
  void* Slot(int slot) const;
  int Slots() const { return slots_; }
  // Hands the slot to the first worker that is free.
  void Hand(int slot);
  // Readable when a slot has come back.
  int DoneFd() const { return done_read_; }
  // A slot that has come back, or -1 when none has now.
  int TakeDone();
  // The wait status of a worker that ended before the pool stopped, or -1 while all run.
  int EndedWorkerStatus();
  // Every worker told to end, and waited for.
  void Stop();

 private:
  void KillAll();
  int slots_ = 0;
  size_t slot_bytes_ = 0;
  void* memory_ = nullptr;
  size_t mapped_ = 0;
  int hand_write_ = -1;
  int done_read_ = -1;
  std::vector<pid_t> workers_;
};

// In a worker: the slot's work ends here (its results in the slot, a failure's report among
// them); the slot goes back to the starter and the worker ends.
[[noreturn]] void EndWorkerAfter(int slot);
