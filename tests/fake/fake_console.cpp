// SPDX-License-Identifier: MIT
#include <deque>
#include <string>

#include "platform/terminal/console.h"
#include "platform/terminal/line_editor.h"
#include "core/run_error.h"
#include "tests/fake/fake_platform.h"

namespace {

std::deque<char> keys;
std::string output;
LineEditor editor;
bool break_pending = false;
int break_after_writes = -1;

// Where the real platform would exit, the run's end becomes an exception, from the start.
const bool hook_set = [] {
  SetRunEndHook([](int status, std::string_view report) {
    throw fake::RunEnded{status, std::string(report)};
  });
  return true;
}();

[[noreturn]] void ActOnBreak() {
  keys.clear();
  output += "^C\n";
  break_pending = false;
  throw fake::RunEnded{kStatusBreak, ""};
}

void CheckBreak() {
  if (break_after_writes > 0 && --break_after_writes == 0) break_pending = true;
  if (break_pending) ActOnBreak();
}

}  // namespace

namespace fake {

void ResetConsole() {
  keys.clear();
  output.clear();
  break_pending = false;
  break_after_writes = -1;
  editor = LineEditor{};
}
void Type(std::string_view k) { keys.insert(keys.end(), k.begin(), k.end()); }
std::string& Output() { return output; }
void PressBreak() { break_pending = true; }
void PressBreakAfterWrites(int writes) { break_after_writes = writes; }

}  // namespace fake

void ConsoleOpen() {}
void ConsoleRestore() {}
bool ConsoleIsTerminal() { return false; }
void ConsoleTextMode() { output += fake::kTextMode; }
void ConsoleWrite(std::string_view text) {
  output += text;
  CheckBreak();
}
void ConsoleRememberCursor() { output += fake::kRemember; }
void ConsoleRewriteRemembered(std::string_view text) {
  output += fake::kClearEol;
  output += fake::kMoveBack;
  ConsoleWrite(text);
}

// The keys go through the real line editor; the echo is a pipe's: the line as it finally
// stands, with its line end. The end of the script is the Esc wait running out.
std::string_view ConsoleReadLine() {
  LineEditorStart(editor);
  for (;;) {
    if (break_pending) ActOnBreak();
    if (keys.empty()) {
      if (!LineEditorAwaitsEscape(editor)) RunError(kErrorEndOfInput);
      LineEditorEscTimeout(editor);
      continue;
    }
    const auto ch = static_cast<unsigned char>(keys.front());
    keys.pop_front();
    if (LineEditorFeed(editor, ch)) break;
  }
  output += editor.line;
  output += "\n";
  return editor.line;
}

void ConsoleWaitKey() {
  if (break_pending) return;
  if (keys.empty()) throw fake::RunEnded{kStatusNormal, ""};
}

// Files in the tests are regular: they never make a reader wait. A pending break is acted on.
void ConsoleAwaitReadable(int) {
  if (break_pending) ActOnBreak();
}
void ConsoleLendTerminal(int) {}
void ConsoleReclaimTerminal() {}
int ConsoleTakePairedLf(int) { return -1; }

void ConsoleWriteRaw(std::string_view bytes) { output += bytes; }
void ConsoleUnreadKeys(std::string_view k) { keys.insert(keys.begin(), k.begin(), k.end()); }
void ConsoleSetExtraInput(int, void (*)()) {}
void ConsoleSetRedraw(void (*)()) {}
void ConsoleQueueKeys(std::string_view k) { keys.insert(keys.end(), k.begin(), k.end()); }
void ConsoleMarkBreak() { break_pending = true; }
void ConsoleOpenQuiet() {}
void ConsoleCheckBreak() { CheckBreak(); }
bool ConsoleAwaitReadableFor(int, int) {
  CheckBreak();
  return true;
}
int ConsoleInputFd() { return -1; }
int ConsoleOutputFd() { return -1; }
