// SPDX-License-Identifier: MIT
// The text console: the controlling terminal when the process has one, otherwise standard
// input and output. The break key (SIGINT) only marks a break; every text write, every
// keystroke a line input reads and every wait for the sample source acts on the mark: "^C",
// a line end, status 255. A console output that fails ends the run as a lost output ends a
// Unix tool: a closed pipe by SIGPIPE, a hung-up terminal by SIGHUP.
#pragma once

#include <string_view>

// Opens the console, switches a terminal to raw input and installs the signal handlers that
// note the break key and restore the terminal on every way out.
void ConsoleOpen();
// The console of a pass run from the command line: every line input takes the next answer
// from next_line, nothing is written, no terminal is touched and no signal is caught.
void ConsoleOpenScripted(std::string_view (*next_line)());
// The console of a run whose output is not text (rows for a script): the signal handlers of
// ConsoleOpen, but no terminal is switched, so that the run may go on in the background;
// the break writes its "^C" only where standard error is a terminal. Nothing else is written.
void ConsoleOpenQuiet();
// Acts on a pending break as a write does.
void ConsoleCheckBreak();
// Waits up to timeout_ms (-1: no limit) until fd (-1: none) can be read without blocking,
// beside the break key (acted on as at a write), the second key source, and a resize or a
// continue, which show the frame again through the redraw hook. True when fd is readable.
bool ConsoleAwaitReadableFor(int fd, int timeout_ms);
// Restores the terminal's settings; idempotent, safe from a signal handler.
void ConsoleRestore();
bool ConsoleIsTerminal();

// 80x25 text mode: ends any graphics shown, clears the screen, homes and shows the cursor.
void ConsoleTextMode();
// Writes text as it stands, then checks for a pending break.
void ConsoleWrite(std::string_view text);
// Remembers the cursor's place, for ConsoleRewriteRemembered.
void ConsoleRememberCursor();
// Clears from the cursor to the end of its line, moves back to the remembered place and
// writes text there: one write, so the line never shows a step of it; then checks for a
// pending break as ConsoleWrite does.
void ConsoleRewriteRemembered(std::string_view text);

// Reads one line with echo and the line editing keys; the text is valid until the next call
// and holds no line end. End of input here is run-time error 100.
std::string_view ConsoleReadLine();
// Blocks until a keystroke is pending, without taking it; a break ends the wait too. End of
// input here ends the run with status 0.
void ConsoleWaitKey();

// For the sample source: blocks until fd can be read without blocking (data, or its end),
// beside the break key. A break, pending or arriving meanwhile, ends the run as it does at a
// write.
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

// For the graphics presenters: bytes written as they stand (escape sequences, image frames),
// with no break check; and keystrokes met while awaiting a terminal reply, given back so that
// the next line input reads them first.
void ConsoleWriteRaw(std::string_view bytes);
void ConsoleUnreadKeys(std::string_view keys);
// File descriptors of the console, -1 when closed.
int ConsoleInputFd();
int ConsoleOutputFd();

// A second source of keystrokes (the graphics window): the key wait and the line input poll
// fd beside the console's input, and call pump whenever it is readable and before blocking;
// the pump hands keystrokes over with ConsoleQueueKeys (appended in order) and a closed
// window with ConsoleMarkBreak. fd -1 removes the source.
void ConsoleSetExtraInput(int fd, void (*pump)());
void ConsoleQueueKeys(std::string_view keys);
// Called at the key wait once the terminal has been resized since the frame went up (SIGWINCH),
// or the program has been continued after a stop (SIGCONT), so that the presenter shows the
// frame again at the size it meets. A line input is not disturbed.
void ConsoleSetRedraw(void (*redraw)());
// Marks a break as the break key does.
void ConsoleMarkBreak();
