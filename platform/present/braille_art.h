// SPDX-License-Identifier: MIT
// The frame as text art: braille symbols of 2x4 dots a cell, a dot set when any pixel of its
// block of the frame is lit (frame_fit.h), the texts' own pixels left out, and the surface's
// texts written as ordinary characters at their place, so that they read as text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/graphics/graphics.h"
#include "platform/present/present_choice.h"

// The dot pattern of a braille cell as its code point's offset from U+2800: bit 0..2 the left
// column's top three dots, 3..5 the right column's, 6 and 7 the bottom dots left and right.
uint8_t BrailleBits(const uint8_t dots[4][2]);

// Appends the art of grid cells (at most 320x120, two dots a frame pixel at most) to out:
// each row placed by its own cursor move (ESC [ row ; 1 H), in bright white on black (ESC [ 97
// ; 40 m, reset by ESC [ 0 m at the end); a text's characters stand in place of the cells at
// its place, kept inside the grid.
void AppendBrailleArt(const uint8_t* pixels, CellGrid grid, std::span<const SurfaceText> texts,
                      std::string& out);
