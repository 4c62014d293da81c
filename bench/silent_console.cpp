// SPDX-License-Identifier: MIT
// A console that writes nothing and never breaks: the benchmark times the transform, not the
// terminal, and its progress texts must not reach the screen.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/terminal/console.h"

void ConsoleOpen() {}
void ConsoleRestore() {}
bool ConsoleIsTerminal() { return false; }
void ConsoleTextMode() {}
void ConsoleWrite(std::string_view) {}
void ConsoleRememberCursor() {}
void ConsoleRewriteRemembered(std::string_view) {}
std::string_view ConsoleReadLine() { return {}; }
void ConsoleWaitKey() {}
void ConsoleAwaitReadable(int) {}
void ConsoleLendTerminal(int) {}
void ConsoleReclaimTerminal() {}
int ConsoleTakePairedLf(int) { return -1; }
void ConsoleWriteRaw(std::string_view) {}
void ConsoleUnreadKeys(std::string_view) {}
int ConsoleInputFd() { return -1; }
int ConsoleOutputFd() { return -1; }
void ConsoleSetExtraInput(int, void (*)()) {}
void ConsoleSetRedraw(void (*)()) {}
void ConsoleQueueKeys(std::string_view) {}
void ConsoleMarkBreak() {}
