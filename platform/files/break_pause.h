// SPDX-License-Identifier: MIT
// A short wait beside the break key, for the loops that retry a call the kernel could not
// finish yet (a FIFO without its other end, a full pipe, a call cut short by a signal).
#pragma once

// Waits about milliseconds (0: only looks), acting on a break pending or arriving meanwhile as
// the console acts on it at a write. A resize or any other signal does not end it early.
void PauseBesideBreak(int milliseconds);
