// SPDX-License-Identifier: MIT
// The escape sequences that put an inline frame up and that the console watches for: the
// console shows the cursor again on every way out when a presenter's last word hid it, so the
// presenters and the console must write the very same bytes.
//   ESC [ ? 25 l / h   hide / show the cursor
//   ESC [ H ESC [ 2 J  home and clear the screen (this also removes a sixel image)
//   ESC [ 3 J          erase the scrollback: after a resize, parts of an old image come back
//                      from it and from the part that was off-screen (xterm 379), which a
//                      clear of the screen does not reach
#pragma once

#include <string_view>

inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
// Written before every inline frame and text art.
inline constexpr std::string_view kClearAndHide = "\x1b[H\x1b[2J\x1b[?25l";
inline constexpr std::string_view kEraseScrollback = "\x1b[3J";
