// SPDX-License-Identifier: MIT
#include "platform/present/module.h"

// The matches are case-sensitive substrings, so TERM=xterm-kitty passes; an empty value matches
// nothing, and one hit among the three is enough.
bool MayAnnounceInlineImage(std::string_view term, std::string_view term_program,
                            std::string_view lc_terminal) {
  return term.find("kitty") != std::string_view::npos ||
         term_program.find("iTerm") != std::string_view::npos ||
         lc_terminal.find("iTerm") != std::string_view::npos;
}
