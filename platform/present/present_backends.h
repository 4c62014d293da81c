// SPDX-License-Identifier: MIT
// The ways a frame can be shown, in the order they are tried. Each Open says whether it can
// serve here (and prepares itself if so); Show presents a 640x480 frame of colour indices
// (fitted to the terminal where it is inline), again after a resize; Hide takes it down at
// the switch to text mode. A backend built out by a build option has an Open that returns
// false.
#pragma once

#include <cstdint>

// 1. Sixel, inline in a terminal whose device attributes list 4.
bool SixelOpen();
void SixelShow(const uint8_t* pixels);
void SixelHide();

// 2. kitty or iTerm2 inline images, when the terminal announces one through its environment.
bool InlineImageOpen();
void InlineImageShow(const uint8_t* pixels);
void InlineImageHide();

// 3. A desktop window, when a display is set and a window opens.
bool WindowOpen();
void WindowShow(const uint8_t* pixels);
void WindowHide();

// 4. Text art (braille symbols) in a terminal; needs no library.
bool TextArtOpen();
void TextArtShow(const uint8_t* pixels);
void TextArtHide();

// 5. Off-screen: drawn, not shown. Always serves.
