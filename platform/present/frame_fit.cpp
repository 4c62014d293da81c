// SPDX-License-Identifier: MIT
#include "platform/present/frame_fit.h"

#include <algorithm>
#include <array>

#include "platform/graphics/font8x8.h"

namespace {

constexpr int kGlyphSize = 8;

// The fitted frame of FitToTerminal, and the frame without its texts on the way to it.
std::array<uint8_t, kScreenWidth * kScreenHeight> bare;
std::array<uint8_t, kScreenWidth * kScreenHeight> reduced;

// The rows of the frame that make up reduced row `index` of `reduced`: [first, last).
struct Block {
  int first;
  int last;
};
// Both ends round down by the same rule, so neighbouring blocks meet without a gap or overlap: 480
// rows reduced to 360 start with [0,1), [1,2), [2,4). No block is empty while reduced is at most
// full.
Block ReducedBlock(int index, int reduced, int full) {
  return {index * full / reduced, (index + 1) * full / reduced};
}

}  // namespace

FrameSize FitFrame(int area_width, int area_height, int cols, int rows) {
  // Without a usable terminal size the frame keeps its full size.
  if (area_width <= 0 || area_height <= 0 || cols <= 0 || rows <= 0)
    return {kScreenWidth, kScreenHeight};
  // The room is counted in whole cells, less one row that stays free below the picture.
  const int room_width = area_width / cols * cols;
  const int room_height = area_height / rows * (rows - 1);
  if (room_width >= kScreenWidth && room_height >= kScreenHeight)
    return {kScreenWidth, kScreenHeight};
  // 4k x 3k keeps the frame's aspect exactly.
  const int k = std::max(1, std::min(room_width / 4, room_height / 3));
  // An area of 640x480 with 80x24 cells leaves 640x460: k is min(160, 153), giving 612x459. With
  // no room at all k is still 1, so the size is never zero.
  return {4 * k, 3 * k};
}

// Keeps the highest index of each block, so a thin lit line survives the reduction. Rows are
// folded into row_max first, then its columns into the output. Width must be 1 to 640 and height 1
// to 480: the column tables have no room for more, and zero would divide by zero.
void ReduceFrame(const uint8_t* pixels, int width, int height, uint8_t* out) {
  std::array<uint8_t, kScreenWidth> row_max;
  std::array<int, kScreenWidth + 1> col_first;  // block x is [col_first[x], col_first[x + 1])
  for (int x = 0; x <= width; ++x) col_first[static_cast<size_t>(x)] = x * kScreenWidth / width;
  for (int y = 0; y < height; ++y) {
    const Block rows = ReducedBlock(y, height, kScreenHeight);
    std::copy_n(pixels + static_cast<size_t>(rows.first) * kScreenWidth, kScreenWidth,
                row_max.begin());
    for (int r = rows.first + 1; r < rows.last; ++r) {
      const uint8_t* src = pixels + static_cast<size_t>(r) * kScreenWidth;
      for (size_t x = 0; x < kScreenWidth; ++x) row_max[x] = std::max(row_max[x], src[x]);
    }
    uint8_t* dst = out + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      uint8_t value = 0;
      for (int c = col_first[static_cast<size_t>(x)]; c < col_first[static_cast<size_t>(x) + 1]; ++c)
        value = std::max(value, row_max[static_cast<size_t>(c)]);
      dst[x] = value;
    }
  }
}

void ReduceWithoutTexts(const uint8_t* pixels, std::span<const SurfaceText> texts, int width,
                        int height, uint8_t* scratch, uint8_t* out) {
  // The texts are erased in a copy, since the caller's pixels are read only; scratch must hold a
  // full frame.
  std::copy_n(pixels, kScreenWidth * kScreenHeight, scratch);
  for (const SurfaceText& t : texts) {
    const int64_t left = std::max<int64_t>(t.x, 0);
    // Summed in 64 bits, so a text placed near the limit of int does not overflow. A text wholly
    // outside the frame gives an empty range and erases nothing.
    const int64_t right =
        std::min<int64_t>(int64_t{t.x} + int64_t{kGlyphSize} * static_cast<int64_t>(t.text.size()),
                          kScreenWidth);
    const int64_t top = std::max<int64_t>(t.y, 0);
    const int64_t bottom = std::min<int64_t>(int64_t{t.y} + kGlyphSize, kScreenHeight);
    for (int64_t y = top; y < bottom; ++y)
      for (int64_t x = left; x < right; ++x) scratch[y * kScreenWidth + x] = 0;
  }
  ReduceFrame(scratch, width, height, out);
}

// Scales the text's corner, then pulls it back so that the text fits: x 600 in a width of 320
// becomes 300, and a text 80 wide moves to 240. A text wider than the picture starts at 0 and is
// left for the caller to cut.
Place ReducedPlace(int x, int y, int text_width, int text_height, int width, int height) {
  // Scaled in 64 bits: the text may stand anywhere an int reaches.
  auto scale = [](int v, int reduced, int full) {
    return static_cast<int64_t>(v) * reduced / full;
  };
  const int64_t rx = std::clamp<int64_t>(scale(x, width, kScreenWidth), 0,
                                         std::max(0, width - text_width));
  const int64_t ry = std::clamp<int64_t>(scale(y, height, kScreenHeight), 0,
                                         std::max(0, height - text_height));
  return {static_cast<int>(rx), static_cast<int>(ry)};
}

void DrawTextsAtFullSize(std::span<const SurfaceText> texts, uint8_t* picture, int width,
                         int height) {
  for (const SurfaceText& t : texts) {
    const int text_width = static_cast<int>(t.text.size()) * kGlyphSize;
    const Place at = ReducedPlace(t.x, t.y, text_width, kGlyphSize, width, height);
    for (int row = 0; row < kGlyphSize && at.y + row < height; ++row) {
      uint8_t* dst = picture + static_cast<size_t>(at.y + row) * width;
      for (int col = 0; col < text_width && at.x + col < width; ++col) {
        // Column 19 is character 2, bit 3 from the left; the highest bit of a glyph row is its
        // leftmost pixel.
        const int code = static_cast<unsigned char>(t.text[static_cast<size_t>(col / 8)]);
        bool lit = false;
        if (code >= kFontFirst && code <= kFontLast) {
          const Glyph& glyph = kFont8x8[static_cast<size_t>(code - kFontFirst)];
          lit = glyph[static_cast<size_t>(row)] & (0x80 >> (col % 8));
        }
        // Unlit pixels are written too, so the text stands on a blank box, not on the drawing
        // behind it.
        dst[at.x + col] = lit ? kDrawColour : 0;
      }
    }
  }
}

FittedFrame FitToTerminal(const uint8_t* pixels, std::span<const SurfaceText> texts,
                          const TerminalArea& area) {
  const FrameSize size = FitFrame(area.width, area.height, area.cols, area.rows);
  // At full size the caller's own pixels are handed back; otherwise the result points into the
  // static buffer, which the next reduced frame overwrites.
  if (size.width == kScreenWidth && size.height == kScreenHeight) return {pixels, size};
  ReduceWithoutTexts(pixels, texts, size.width, size.height, bare.data(), reduced.data());
  DrawTextsAtFullSize(texts, reduced.data(), size.width, size.height);
  return {reduced.data(), size};
}

int RowBelowPicture(int height, const TerminalArea& area) {
  if (area.rows <= 0) return 0;
  // Less than a pixel a row would make cell_height 0 and the division below fail.
  if (area.height < area.rows) return area.rows;
  const int cell_height = area.height / area.rows;
  // Rounds up, as a partly covered row is not free: 459 pixels in cells of 20 cover 23 rows, so of
  // 24 the answer is row 24.
  const int picture_rows = (height + cell_height - 1) / cell_height;
  return picture_rows < area.rows ? picture_rows + 1 : 0;
}
