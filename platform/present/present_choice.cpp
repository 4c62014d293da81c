// SPDX-License-Identifier: MIT
#include "platform/present/present_choice.h"

#include <algorithm>

#include "platform/graphics/graphics.h"

std::string_view VideoDrivers(std::string_view display, std::string_view wayland_display) {
  if (!display.empty() && !wayland_display.empty()) return "x11,wayland";
  if (!display.empty()) return "x11";
  if (!wayland_display.empty()) return "wayland";
  return "";
}

int WindowScale(int usable_width, int usable_height, int decoration_width,
                int decoration_height) {
  // Decorations wider than the area leave 0, not a negative width, and the scale then ends at 1.
  const int width = std::max(0, usable_width - std::max(0, decoration_width));
  const int height = std::max(0, usable_height - std::max(0, decoration_height));
  // Both divisions round down and the tighter side decides: 1920x1040 left over gives min(3, 2) =
  // 2.
  return std::max(1, std::min(width / kScreenWidth, height / kScreenHeight));
}

CellGrid InlineCells(int width, int height, int cell_width, int cell_height) {
  // Cell sizes must be above zero; 640 pixels in cells 9 wide take 648 / 9 = 72 columns.
  return {(width + cell_width - 1) / cell_width, (height + cell_height - 1) / cell_height};
}

CellGrid TextArtCells(int term_cols, int term_rows) {
  // A braille cell is 2 dots wide and 4 high; 4:3 in dots is 2*cols : 4*rows = 4 : 3, so
  // cols = 8*rows/3.
  const int rows_free = std::clamp(term_rows - 1, 1, kScreenHeight / 4);
  const int cols = std::clamp(term_cols, 1, kScreenWidth / 2);
  // In an 80x24 terminal 23 rows are free and the width would allow 30, so the grid is 61x23.
  int rows = std::min(rows_free, cols * 3 / 8);
  // One or two columns round down to 0 rows above.
  rows = std::max(1, rows);
  return {std::max(1, std::min(cols, rows * 8 / 3)), rows};
}
