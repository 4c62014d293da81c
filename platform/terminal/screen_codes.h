// SPDX-License-Identifier: MIT
// The escape sequences that put an inline frame up and that the console watches for: the
// console shows the cursor again on every way out when a presenter's last word hid it, so the
// presenters and the console must write the very same bytes.
//   ESC [ ? 25 l / h   hide / show the cursor
//   ESC [ H ESC [ 2 J  home and clear the screen (this also removes a sixel image)
//   ESC [ 3 J          erase the scrollback, written before a frame is shown again after a
//                      resize: a shrink pushes rows of the screen into it, and with them parts
//                      of an image that a later regrow brings back, out of reach of a clear of
//                      the screen. Shrink and regrow at the key wait seen to leave nothing of
//                      the old picture: xterm 379 (-ti vt340, sixel and text art)
#pragma once

#include <string_view>

inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
// Written before every inline frame and text art.
inline constexpr std::string_view kClearAndHide = "\x1b[H\x1b[2J\x1b[?25l";
inline constexpr std::string_view kEraseScrollback = "\x1b[3J";
