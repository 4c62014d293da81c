// SPDX-License-Identifier: MIT
// Placeholder console over standard input and output.
#include "platform/console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/run_error.h"

namespace {
std::string line_buffer;
}

void ConsoleOpen() {}
void ConsoleRestore() {}
bool ConsoleIsTerminal() { return false; }
void ConsoleTextMode() {}
void ConsoleWrite(std::string_view text) { ConsoleWriteRaw(text); }
void ConsoleClearToEol() {}
void ConsoleRememberCursor() {}
void ConsoleMoveToRemembered() { ConsoleWriteRaw("\r"); }
std::string_view ConsoleReadLine() {
  line_buffer.clear();
  int ch;
  while ((ch = std::getchar()) != EOF && ch != '\n') line_buffer.push_back(static_cast<char>(ch));
  if (ch == EOF) RunError(kErrorEndOfInput);
  ConsoleWriteRaw(line_buffer);
  ConsoleWriteRaw("\n");
  return line_buffer;
}
bool ConsoleKeyPending() { return true; }
void ConsoleWaitKey() {
  const int ch = std::getchar();
  if (ch == EOF) EndRun(kStatusNormal, "");
  std::ungetc(ch, stdin);
}
void ConsoleWriteRaw(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}
void ConsoleUnreadKeys(std::string_view) {}
void ConsoleSetExtraInput(int, void (*)()) {}
void ConsoleQueueKeys(std::string_view) {}
void ConsoleMarkBreak() {}
int ConsoleInputFd() { return 0; }
int ConsoleOutputFd() { return 1; }
void EndRun(int status, std::string_view report) {
  ConsoleRestore();
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  std::_Exit(status);
}
