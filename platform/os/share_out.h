// SPDX-License-Identifier: MIT
// Independent pieces of work shared among threads of this process.
#pragma once

#include <cstddef>
#include <functional>

// Runs work(0) .. work(count - 1), each once, on up to threads threads, the calling one among
// them, and returns when all have run; fewer threads where no more can be started. The other
// threads run in the caller's floating-point environment and take no signal, so that the break
// and the fatal signals reach the caller's thread as before.
void ShareOut(int threads, size_t count, const std::function<void(size_t)>& work);
