// SPDX-License-Identifier: MIT
#include "spectrum/slow_ways.h"

// Weak: a test build links a definition of its own that counts.
__attribute__((weak)) void NoteSlowWay(SlowWay) {}
