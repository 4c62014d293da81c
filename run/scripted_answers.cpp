// SPDX-License-Identifier: MIT
#include "run/scripted_answers.h"

#include <string_view>

#include "core/analysis_state.h"
#include "core/run_error.h"
#include "platform/terminal/console.h"

namespace {

std::vector<std::optional<std::string>> answers;
size_t next_answer = 0;
std::string current_answer;

std::string_view NextAnswer() {
  // The dialog asks for a fixed number of lines; one more would be the end of the input.
  if (next_answer >= answers.size()) RunError(kErrorEndOfInput);
  const std::optional<std::string>& a = answers[next_answer++];
  current_answer = a ? *a : std::to_string(AnalysisState.RangeHighHz);
  return current_answer;
}

}  // namespace

void ScriptDialogAnswers(std::vector<std::optional<std::string>> lines) {
  answers = std::move(lines);
  next_answer = 0;
  ConsoleOpenScripted(NextAnswer);
}
