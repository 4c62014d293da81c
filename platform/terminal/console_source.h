// SPDX-License-Identifier: MIT
// What the sample loader asks of the console (console.h) while it reads a sample source,
// which may be the console's own terminal or standard input.
#pragma once

// Blocks until fd can be read without blocking (data, or its end), beside the break key. A
// break, pending or arriving meanwhile, ends the run as it does at a write.
void ConsoleAwaitReadable(int fd);
// When fd is the console's own terminal, gives it the terminal's ordinary input (the terminal
// edits and echoes a line, Ctrl+D ends the input) until ConsoleReclaimTerminal switches back
// to raw input. The break key still breaks. Nothing happens for any other fd.
void ConsoleLendTerminal(int fd);
void ConsoleReclaimTerminal();
// When fd is the console's own input and its last line ended with a CR, the LF that may pair
// it belongs to that line end, not to the data after it: it is taken here. Gives the first
// byte read instead when it is data (0..255), else -1. Waits as ConsoleAwaitReadable does.
int ConsoleTakePairedLf(int fd);
// Whether the console reads its answers from fd too (standard input without a terminal): then
// the samples there cannot be told from the answers after them.
bool ConsoleReadsAnswersFrom(int fd);
// For a stream read beside a clock (live analysis): waits up to timeout_ms (-1: no limit)
// until fd (-1: none) can be read without blocking. On the device console the break acts here
// as at a write, before and after the wait, the second key source is served, and a resize or
// a continue shows the frame again (the redraw hook). True when fd is readable.
bool ConsoleAwaitReadableFor(int fd, int timeout_ms);
