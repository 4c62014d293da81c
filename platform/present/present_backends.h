// SPDX-License-Identifier: MIT
// The ways a frame can be shown, in the order they are tried. Each Open says whether it can
// serve here (and prepares itself if so); Show presents a 640x480 frame of colour indices
// (fitted to the terminal where it is inline), again after a resize, with its caption on the
// row below it (the window: as its title); Hide takes it down at the switch to text mode. A
// backend built out by a build option has an Open that returns false. The window and the
// inline images are the program's forwarders to their modules (present_modules.cpp).
#pragma once

#include <cstdint>
#include <string_view>

// 1. Sixel, inline in a terminal whose device attributes list 4.
bool SixelOpen();
void SixelShow(const uint8_t* pixels, std::string_view caption);
void SixelHide();

// 2. kitty or iTerm2 inline images, when the terminal announces one through its environment.
bool InlineImageOpen();
void InlineImageShow(const uint8_t* pixels, std::string_view caption);
void InlineImageHide();

// 3. A desktop window, when a display is set and a window opens.
bool WindowOpen();
void WindowShow(const uint8_t* pixels, std::string_view caption);
void WindowHide();

// 4. Text art (braille symbols) in a terminal; needs no library.
bool TextArtOpen();
void TextArtShow(const uint8_t* pixels, std::string_view caption);
void TextArtHide();

// 5. Off-screen: drawn, not shown. Always serves.
