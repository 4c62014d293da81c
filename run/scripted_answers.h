// SPDX-License-Identifier: MIT
// The dialog's answers typed from the command line: a console whose line inputs take them in
// order, so that the options go through the dialog's own steps and checks.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Scripts the console's line inputs with these answers; an absent one is the printed range's
// upper end (the default upper band edge), known only once the dialog has derived it. A line
// input after the last answer is the end of the input.
void ScriptDialogAnswers(std::vector<std::optional<std::string>> answers);
