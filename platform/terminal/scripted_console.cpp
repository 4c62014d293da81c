// SPDX-License-Identifier: MIT
#include "platform/terminal/scripted_console.h"

#include <utility>

#include "core/run_error.h"

namespace {

class ScriptedConsole final : public Console {
 public:
  void Start(std::vector<ScriptLine> lines) {
    lines_ = std::move(lines);
    next_ = 0;
  }
  void TextMode() override {}
  void Write(std::string_view) override {}
  void RememberCursor() override {}
  void RewriteRemembered(std::string_view) override {}
  std::string_view ReadLine() override {
    if (next_ >= lines_.size()) RunError(kErrorEndOfInput);
    const ScriptLine& line = lines_[next_++];
    current_ = line.number ? std::to_string(*line.number) : line.text;
    return current_;
  }
  void WaitKey() override { EndRun(kStatusNormal, ""); }

 private:
  std::vector<ScriptLine> lines_;
  size_t next_ = 0;
  std::string current_;  // the line last read, valid until the next
};

ScriptedConsole scripted;
ScriptedConsole empty;

}  // namespace

void ConsoleOpenScripted(std::vector<ScriptLine> lines) {
  scripted.Start(std::move(lines));
  ConsoleUse(scripted);
}

Console& EmptyScript() { return empty; }
