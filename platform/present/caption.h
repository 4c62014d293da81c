// SPDX-License-Identifier: MIT
// The line shown with a frame: on the terminal row left free below an inline frame or text
// art, or as the window's title. Its text comes from above (the pass's result) and may hold a
// file name as typed, so it is made safe before it reaches a terminal.
#pragma once

#include <string>
#include <string_view>

// The caption with every control character (C0, DEL, C1) and every byte that is not part of
// valid UTF-8 replaced by '?', cut to at most max_chars characters (a UTF-8 character counts
// once, whatever its length).
std::string SafeCaption(std::string_view caption, int max_chars);
// The same, appended to out.
void AppendSafeCaption(std::string& out, std::string_view caption, int max_chars);

// Appends the cursor move to row (1-based) and the safe caption cut to cols characters; nothing
// when row or cols is not positive or the caption is empty.
void AppendCaptionRow(std::string& out, std::string_view caption, int row, int cols);
