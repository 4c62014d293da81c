// SPDX-License-Identifier: MIT
#include "platform/os/fatal_signal_hooks.h"

#include <array>
#include <atomic>

namespace {

// A handful of slots, filled once: a handler may read them at any moment, so a slot is
// written whole (a lock-free atomic) and the count moves on only after it.
constexpr int kSlots = 4;
std::array<std::atomic<FatalSignalHook>, kSlots> hooks{};
std::atomic<int> count{0};
static_assert(std::atomic<FatalSignalHook>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

bool AddFatalSignalHook(FatalSignalHook hook) {
  const int slot = count.load();
  if (slot >= kSlots) return false;
  hooks[static_cast<size_t>(slot)].store(hook);
  count.store(slot + 1);
  return true;
}

void RunFatalSignalHooks() {
  const int n = count.load();
  for (int i = 0; i < n; ++i) {
    if (const FatalSignalHook hook = hooks[static_cast<size_t>(i)].load()) hook();
  }
}
