// SPDX-License-Identifier: MIT
// A console that writes nothing and never breaks: the benchmark times the transform, not the
// terminal, and its progress texts must not reach the screen.
#include "platform/terminal/console.h"

namespace {

class SilentConsole final : public Console {
 public:
  void TextMode() override {}
  void Write(std::string_view) override {}
  void RememberCursor() override {}
  void RewriteRemembered(std::string_view) override {}
  std::string_view ReadLine() override { return {}; }
  void WaitKey() override {}
  void AwaitReadable(int) override {}
};
SilentConsole silent;

const bool installed = (ConsoleUse(silent), true);

}  // namespace
