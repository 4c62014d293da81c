// SPDX-License-Identifier: MIT
// The pure parts of choosing and sizing a presenter: which SDL video drivers to name, and the
// geometries of the window, inline frames and text art. Functions of values, so that each
// rule can be checked without a terminal or display.
#pragma once

#include <string_view>

// SDL's video drivers to try, for SDL_HINT_VIDEODRIVER: only those whose display variable is
// set (trying Wayland without WAYLAND_DISPLAY prints a warning on stderr); empty when neither.
std::string_view VideoDrivers(std::string_view display, std::string_view wayland_display);

// The largest integer scale at which 640x480, with the window manager's decorations around it
// (borders left + right, title bar + bottom), fits a usable area; 1 when even 1 does not fit.
int WindowScale(int usable_width, int usable_height, int decoration_width = 0,
                int decoration_height = 0);

struct CellGrid {
  int cols;
  int rows;
};

// Inline frames: the cells that hold an image of width x height pixels in cells of
// cell_width x cell_height pixels (rounded up; the canvas is padded with black).
CellGrid InlineCells(int width, int height, int cell_width, int cell_height);

// Text art: the largest grid of braille cells (2x4 dots, a dot taken as square) that keeps
// the frame's 4:3 aspect within a terminal of term_cols x term_rows, leaving the last row
// free so that nothing scrolls. At least 1x1, at most 320x120 (two dots a pixel of the frame).
CellGrid TextArtCells(int term_cols, int term_rows);
