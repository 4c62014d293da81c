// SPDX-License-Identifier: MIT
// Fitting the 640x480 frame to a terminal: the size it is shown at, the reduction that keeps
// every line (a reduced pixel is lit when any pixel of its block is), and the surface's texts
// written again at full size on the reduced picture so that they stay readable. Functions of
// values; the presenters call them.
#pragma once

#include <cstdint>
#include <span>

#include "platform/graphics/graphics.h"
#include "platform/terminal/terminal_probe.h"

struct FrameSize {
  int width;
  int height;
};

// The size of an inline frame in a terminal of cols x rows cells that reports area_width x
// area_height pixels, one row left free below the picture: 640x480 when that fits; else the
// largest 4:3 size that fits (at least 4x3). The cells are the area over cols and rows,
// rounded down: a terminal's report may include its border (xterm: 646x498 for 107x38 cells
// of 6x13), which no picture can use. An unknown area (a zero) gives 640x480.
FrameSize FitFrame(int area_width, int area_height, int cols, int rows);

// Reduces the 640x480 frame to width x height (each at most the frame's) into out, row by
// row: a reduced pixel takes the highest colour index in its block, so on the frame's black
// a pixel is lit when any pixel of its block is. Reduced column x is the block of frame
// columns [x * 640 / width, (x + 1) * 640 / width), rows alike: blocks tile the frame without
// gaps or overlaps.
void ReduceFrame(const uint8_t* pixels, int width, int height, uint8_t* out);

// The frame with the texts' cells (8x8 a character at 1:1) cleared to black, reduced as
// above: a text's reduced blur would otherwise stand beside it when it is written again at
// full size (or as characters). scratch holds 640x480 pixels.
void ReduceWithoutTexts(const uint8_t* pixels, std::span<const SurfaceText> texts, int width,
                        int height, uint8_t* scratch, uint8_t* out);

// Where a text drawn at (x, y) stands in a picture of width x height reduced from the frame,
// kept inside it as far as the text fits: its top-left corner.
struct Place {
  int x;
  int y;
};
Place ReducedPlace(int x, int y, int text_width, int text_height, int width, int height);

// Writes each text on the reduced picture in the 8x8 font at full size, at its reduced place;
// the text's cells are cleared to black first, so the reduced drawing under it does not blur
// it.
void DrawTextsAtFullSize(std::span<const SurfaceText> texts, uint8_t* picture, int width,
                         int height);

// The frame as an inline presenter sends it to a terminal of that area: the frame itself when
// it fits at 1:1, else the frame reduced without its texts and the texts written again at full
// size, in a buffer owned here that the next call overwrites.
struct FittedFrame {
  const uint8_t* pixels;
  FrameSize size;
};
FittedFrame FitToTerminal(const uint8_t* pixels, std::span<const SurfaceText> texts,
                          const TerminalArea& area);

// The terminal row (1-based) right below a picture of height pixels drawn from the top row:
// the picture's rows come from the cell height of the area; the last row when only the rows
// are known; 0 when not even they are, or when the picture takes every row.
int RowBelowPicture(int height, const TerminalArea& area);
