// SPDX-License-Identifier: MIT
#include "platform/present/present_choice.h"

#include <gtest/gtest.h>

namespace {

TEST(VideoDrivers, OnlyThoseWhoseDisplayIsSet) {
  EXPECT_EQ(VideoDrivers(":0", "wayland-0"), "x11,wayland");
  EXPECT_EQ(VideoDrivers(":0", ""), "x11");
  EXPECT_EQ(VideoDrivers("", "wayland-0"), "wayland");
  EXPECT_EQ(VideoDrivers("", ""), "");
}

TEST(WindowScale, LargestIntegerScaleThatFits) {
  struct Case {
    int w, h, expected;
  };
  const Case cases[] = {{640, 480, 1},   {639, 480, 1},   {800, 400, 1},   {1280, 1024, 2},
                        {1600, 1200, 2}, {1920, 1080, 2}, {1920, 1440, 3}, {3840, 2160, 4}};
  for (const Case& c : cases) EXPECT_EQ(WindowScale(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(WindowScale, DecorationsCountAgainstTheUsableArea) {
  // w x h usable, decorations dw (left + right) and dh (top + bottom).
  struct Case {
    int w, h, dw, dh, expected;
  };
  const Case cases[] = {
      {1280, 1024, 2, 0, 1},    // a one-pixel border each side: 1282 > 1280
      {1280, 1024, 0, 25, 2},   // a title bar alone still fits 960 + 25 in 1024
      {1280, 1024, 0, 65, 1},   // 960 + 65 = 1025
      {1282, 985, 2, 25, 2},    // exactly fits
      {1920, 1080, 4, 30, 2},   // a usual desktop: 1440 + 30 does not fit, 960 + 30 does
      {1920, 1440, 0, 1, 2},    // one pixel too many for 3x
      {700, 500, 100, 100, 1},  // not even 1x fits: still 1
      {1280, 960, -5, -5, 2},   // an unknown (negative) measure counts as none
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowScale(c.w, c.h, c.dw, c.dh), c.expected)
        << c.w << "x" << c.h << " decorations " << c.dw << "x" << c.dh;
  }
}

TEST(InlineCells, HoldTheImageRoundedUpToWholeCells) {
  struct Case {
    int w, h, cw, ch, cols, rows;
  };
  const Case cases[] = {{640, 480, 8, 16, 80, 30}, {640, 480, 6, 13, 107, 37},
                        {640, 480, 10, 20, 64, 24}, {640, 480, 9, 18, 72, 27},
                        {396, 297, 6, 13, 66, 23},  {4, 3, 6, 13, 1, 1}};
  for (const Case& c : cases) {
    const CellGrid g = InlineCells(c.w, c.h, c.cw, c.ch);
    EXPECT_EQ(g.cols, c.cols) << c.cw << "x" << c.ch;
    EXPECT_EQ(g.rows, c.rows) << c.cw << "x" << c.ch;
  }
}

TEST(TextArtCells, FourToThreeInBrailleDotsAboveTheLastRow) {
  struct Case {
    int term_cols, term_rows, cols, rows;
  };
  const Case cases[] = {
      {80, 24, 61, 23},  {80, 25, 64, 24}, {106, 36, 93, 35}, {200, 50, 130, 49},
      {40, 40, 40, 15},  // narrow: the width limits
      {1, 1, 1, 1},      {0, 0, 1, 1},
      {500, 200, 320, 120},  // two dots a pixel of the frame at most
      {400, 100, 264, 99},
  };
  for (const Case& c : cases) {
    const CellGrid g = TextArtCells(c.term_cols, c.term_rows);
    EXPECT_EQ(g.cols, c.cols) << c.term_cols << "x" << c.term_rows;
    EXPECT_EQ(g.rows, c.rows) << c.term_cols << "x" << c.term_rows;
  }
}

}  // namespace
