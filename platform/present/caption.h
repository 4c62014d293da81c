// SPDX-License-Identifier: MIT
// The line shown with a frame: on the terminal row left free below an inline frame or text
// art, or as the window's title. Its text comes from above (the pass's result) and may hold a
// file name as typed, so it is made safe before it reaches a terminal.
#pragma once

#include <string>
#include <string_view>

// A caption is fields parted by two spaces, then the keys. It may carry marks that say what a
// row narrower than the caption gives up, in this order: the text between two kCaptionName
// marks (a file's name, a field of its own) is shortened from its left behind an ellipsis,
// down to the ellipsis alone; then whole fields are left out from the right, the name taking
// back what room they leave; then the one field left is cut behind an ellipsis; the keys,
// after the kCaptionKeys mark with their gap, are cut only where they alone are wider than the
// row. The marks are control characters, so that text made safe (core/safe_text.h), as a
// name in the caption must be, cannot hold them.
inline constexpr char kCaptionName = '\x1e';
inline constexpr char kCaptionKeys = '\x1f';

// The caption as its text, the marks left out (a window's title).
std::string CaptionText(std::string_view caption);

// Appends the caption made safe (core/safe_text.h) and fitted to cols characters as the marks
// say (the whole caption where it fits), the marks left out.
void AppendFittedCaption(std::string& out, std::string_view caption, int cols);

// Appends the cursor move to row (1-based) and the caption fitted to cols characters;
// nothing when row or cols is not positive or the caption is empty.
void AppendCaptionRow(std::string& out, std::string_view caption, int row, int cols);
