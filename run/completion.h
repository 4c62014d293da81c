// SPDX-License-Identifier: MIT
// The bash completion script, made from the table of options when the program is built, so
// that it offers exactly the options the program takes.
#pragma once

#include <string>

// The script for bash-completion: it completes the options, a file name after an option whose
// value is a FILE and in place of the sample file, and nothing for a numeric value.
std::string BashCompletionScript();
