// SPDX-License-Identifier: MIT
// Reading the surface in the display tests: the rows lit in a column, the lit pixels.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "platform/graphics/graphics.h"
#include "tests/fake/fake_platform.h"

namespace display_test {

// Rows in colour 15 of column x, top to bottom.
inline std::vector<int> LitRows(int x) {
  std::vector<int> rows;
  for (int y = 0; y < kScreenHeight; ++y) {
    if (GraphicsPixels()[y * kScreenWidth + x] == kDrawColour) rows.push_back(y);
  }
  return rows;
}

inline std::vector<int> Span(int from, int to) {
  std::vector<int> rows;
  for (int y = from; y <= to; ++y) rows.push_back(y);
  return rows;
}

inline std::set<std::pair<int, int>> LitPixels() {
  std::set<std::pair<int, int>> lit;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (GraphicsPixels()[y * kScreenWidth + x] == kDrawColour) lit.insert({x, y});
    }
  }
  return lit;
}

using fake::StatusOf;

}  // namespace display_test
