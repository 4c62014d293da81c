// SPDX-License-Identifier: MIT
#include "platform/present/frame_fit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "display/strips.h"
#include "tests/fake/fake_platform.h"

namespace {

TEST(FitFrame, OneToOneWhenItFitsWithARowFreeElseTheLargestFourToThree) {
  struct Case {
    int width, height, cols, rows;  // the terminal's area and cells
    FrameSize expected;
  };
  const Case cases[] = {
      {480, 312, 80, 24, {396, 297}},    // xterm's default 80x24 of 6x13 cells
      {642, 481, 107, 37, {624, 468}},   // 107x37: 36 rows of 13 px free
      {642, 494, 107, 38, {640, 480}},   // 107x38: 37 rows hold 480
      {646, 498, 107, 38, {640, 480}},   // xterm's own report at 107x38, its border included
      {646, 485, 107, 37, {624, 468}},   // the border is no cell: 485 / 37 is 13 px a row
      {600, 1000, 100, 40, {600, 450}},  // the width limits
      {1088, 840, 107, 38, {640, 480}},  // mlterm, larger cells: never enlarged
      {518, 334, 50, 15, {408, 306}},    // mlterm at 50x15, cells of 10x22
      {3, 2, 1, 1, {4, 3}},              // nothing fits: the smallest picture
      {0, 0, 80, 24, {640, 480}},        // the area is unknown
      {480, 312, 80, 0, {640, 480}},
      {480, 312, 0, 24, {640, 480}},
  };
  for (const Case& c : cases) {
    const FrameSize size = FitFrame(c.width, c.height, c.cols, c.rows);
    EXPECT_EQ(size.width, c.expected.width) << c.width << "x" << c.height << " " << c.cols
                                            << "x" << c.rows;
    EXPECT_EQ(size.height, c.expected.height) << c.width << "x" << c.height << " " << c.cols
                                              << "x" << c.rows;
  }
}

TEST(RowBelowPicture, TheRowAfterThePicturesCellsOrTheLastRowWhenCellsAreUnknown) {
  struct Case {
    int height;
    TerminalArea area;
    int expected;
  };
  const Case cases[] = {
      {480, {107, 38, 646, 498}, 38},   // 13 px rows: 480 takes 37 (36 hold 468)
      {468, {107, 37, 646, 485}, 37},   // exactly 36 rows
      {297, {80, 24, 480, 312}, 24},    // the reduced frame of 80x24
      {480, {107, 38, 1088, 840}, 23},  // mlterm's 22 px rows
      {480, {80, 24, 0, 0}, 24},        // no pixels: the last row
      {480, {0, 0, 0, 0}, 0},           // nothing known: no row
      {3, {1, 1, 6, 13}, 0},            // a one-row terminal has no row to spare
  };
  for (const Case& c : cases)
    EXPECT_EQ(RowBelowPicture(c.height, c.area), c.expected) << c.height << " " << c.area.rows;
}

// The oracle assigns every frame pixel to the reduced pixel whose block holds it, by the
// other way round from the code's blocks: pixel x of a line of `full` belongs to reduced
// column ceil((x + 1) * reduced / full) - 1.
std::vector<uint8_t> ReducedByEveryPixel(const std::vector<uint8_t>& frame, int width,
                                         int height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height, 0);
  auto owner = [](int i, int reduced, int full) {
    return static_cast<int>((static_cast<int64_t>(i + 1) * reduced + full - 1) / full) - 1;
  };
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      uint8_t& target = out[static_cast<size_t>(owner(y, height, kScreenHeight)) * width +
                            owner(x, width, kScreenWidth)];
      target = std::max(target, frame[static_cast<size_t>(y) * kScreenWidth + x]);
    }
  }
  return out;
}

TEST(ReduceFrame, AReducedPixelIsLitWhenAnyPixelOfItsBlockIs) {
  std::mt19937 random(7);
  std::vector<uint8_t> frame(kScreenWidth * kScreenHeight, 0);
  // Sparse single pixels (the thinnest lines a reduction can lose), a few other colours.
  for (int i = 0; i < 900; ++i)
    frame[random() % frame.size()] = static_cast<uint8_t>(i % 10 == 0 ? random() % 16 : 15);
  const FrameSize sizes[] = {{396, 297}, {624, 468}, {640, 480}, {639, 479},
                             {122, 92},  {4, 3},     {1, 1},     {208, 156}};
  for (const FrameSize s : sizes) {
    std::vector<uint8_t> out(static_cast<size_t>(s.width) * s.height, 99);
    ReduceFrame(frame.data(), s.width, s.height, out.data());
    EXPECT_EQ(out, ReducedByEveryPixel(frame, s.width, s.height)) << s.width << "x" << s.height;
  }
  // 1:1 is the frame itself.
  std::vector<uint8_t> same(frame.size());
  ReduceFrame(frame.data(), kScreenWidth, kScreenHeight, same.data());
  EXPECT_EQ(same, frame);
}

TEST(ReduceWithoutTexts, TheTextsCellsAreLeftOutClippedToTheFrame) {
  const std::vector<uint8_t> frame(kScreenWidth * kScreenHeight, 15);
  const SurfaceText texts[] = {{600, 460, "439"}, {-4, -4, "ab"}, {630, 475, "xyz"},
                               {INT_MAX, INT_MIN, "q"}};
  std::vector<uint8_t> scratch(frame.size()), out(frame.size());
  ReduceWithoutTexts(frame.data(), texts, kScreenWidth, kScreenHeight, scratch.data(),
                     out.data());
  // 24x8, the 12x4 of "ab" on the screen, the 10x5 of "xyz".
  size_t dark = 0;
  for (const uint8_t v : out) dark += v == 0;
  EXPECT_EQ(dark, 24u * 8 + 12 * 4 + 10 * 5);
  EXPECT_EQ(out[460 * kScreenWidth + 600], 0);
  EXPECT_EQ(out[467 * kScreenWidth + 623], 0);
  EXPECT_EQ(out[468 * kScreenWidth + 623], 15);
  EXPECT_EQ(out[3 * kScreenWidth + 11], 0);
  EXPECT_EQ(out[479 * kScreenWidth + 639], 0);
  // Reduced: a block is dark only when all of it was a text's.
  std::vector<uint8_t> small(4 * 3);
  ReduceWithoutTexts(frame.data(), texts, 4, 3, scratch.data(), small.data());
  EXPECT_EQ(small, std::vector<uint8_t>(12, 15));
}

TEST(ReducedPlace, ScaledAndKeptInside) {
  struct Case {
    int x, y, text_width, text_height, width, height;
    Place expected;
  };
  const Case cases[] = {
      {600, 460, 24, 8, 396, 297, {371, 284}},
      {600, 460, 24, 8, 624, 468, {585, 448}},
      {600, 460, 24, 8, 640, 480, {600, 460}},
      {636, 476, 24, 8, 396, 297, {372, 289}},  // past the edges: moved in
      {-50, -9, 24, 8, 396, 297, {0, 0}},
      {INT_MAX, INT_MIN, 8, 8, 396, 297, {388, 0}},
      {600, 460, 24, 8, 16, 12, {0, 4}},  // wider than the picture: from its left edge
      {600, 460, 3, 1, 61, 23, {57, 22}},  // text art: a cell a character
  };
  for (const Case& c : cases) {
    const Place p = ReducedPlace(c.x, c.y, c.text_width, c.text_height, c.width, c.height);
    EXPECT_EQ(p.x, c.expected.x) << c.x << "," << c.y << " in " << c.width << "x" << c.height;
    EXPECT_EQ(p.y, c.expected.y) << c.x << "," << c.y << " in " << c.width << "x" << c.height;
  }
}

TEST(DrawTextsAtFullSize, TheGlyphsOfOuttextxyOnACleanedBox) {
  // The glyphs as the surface draws them at 1:1.
  fake::Reset();
  StartGraphics();
  outtextxy(0, 0, "439");
  const uint8_t* surface = GraphicsPixels();

  const int width = 396, height = 297;
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height, 15);
  const SurfaceText texts[] = {{600, 460, "439"}, {5000, 5000, "W"}};
  DrawTextsAtFullSize(texts, picture.data(), width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (x >= width - 8 && y >= height - 8) continue;  // the W, below
      uint8_t expected = 15;
      if (x >= 371 && x < 371 + 24 && y >= 284 && y < 284 + 8)
        expected = surface[(y - 284) * kScreenWidth + (x - 371)];
      ASSERT_EQ(picture[static_cast<size_t>(y) * width + x], expected) << x << "," << y;
    }
  }
  // The W, far outside the frame, kept inside the picture's bottom-right corner.
  StartGraphics();
  outtextxy(0, 0, "W");
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(picture[static_cast<size_t>(height - 8 + y) * width + width - 8 + x],
                GraphicsPixels()[y * kScreenWidth + x]);

  // A picture narrower than the text: cut at its edge, nothing written beyond it.
  std::vector<uint8_t> narrow(10 * 8 + 16, 7);
  DrawTextsAtFullSize(texts, narrow.data(), 10, 8);
  for (size_t i = 80; i < narrow.size(); ++i) EXPECT_EQ(narrow[i], 7) << i;
}

TEST(SurfaceTexts, TheSurfaceKeepsTheTextsDrawnSinceTheStartUp) {
  fake::Reset();
  StartGraphics();
  outtextxy(600, 460, "439");
  outtextxy(-3, 7, "");
  const std::string long_text(kMaxTextLength + 5, 'x');
  outtextxy(1, 2, long_text.c_str());
  ASSERT_EQ(GraphicsTexts().size(), 3u);
  EXPECT_EQ(GraphicsTexts()[0].x, 600);
  EXPECT_EQ(GraphicsTexts()[0].y, 460);
  EXPECT_EQ(GraphicsTexts()[0].text, "439");
  EXPECT_EQ(GraphicsTexts()[1].text, "");
  EXPECT_EQ(GraphicsTexts()[2].text, long_text.substr(0, kMaxTextLength));
  for (int i = 0; i < 2 * kMaxTexts; ++i) outtextxy(i, i, "7");
  EXPECT_EQ(GraphicsTexts().size(), static_cast<size_t>(kMaxTexts));
  StartGraphics();
  EXPECT_TRUE(GraphicsTexts().empty());
}

}  // namespace
