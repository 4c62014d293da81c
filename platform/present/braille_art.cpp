// SPDX-License-Identifier: MIT
#include "platform/present/braille_art.h"

#include <algorithm>
#include <array>

#include "platform/present/decimal.h"
#include "platform/present/frame_fit.h"

namespace {

constexpr int kDotsAcross = 2;
constexpr int kDotsDown = 4;
// Unicode's numbering of the eight dots, by (row, column) in the cell.
constexpr uint8_t kDotBit[kDotsDown][kDotsAcross] = {
    {0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

// The dots of the art, one a byte, and the frame without its texts; static so that every
// frame reuses them.
std::array<uint8_t, kScreenWidth * kScreenHeight> dots;
std::array<uint8_t, kScreenWidth * kScreenHeight> bare;
// Per cell: 0 for a braille cell, else the text character standing there.
std::array<char, (kScreenWidth / kDotsAcross) * (kScreenHeight / kDotsDown)> characters;

}  // namespace

uint8_t BrailleBits(const uint8_t cell[4][2]) {
  uint8_t bits = 0;
  for (int r = 0; r < kDotsDown; ++r)
    for (int c = 0; c < kDotsAcross; ++c)
      if (cell[r][c]) bits = static_cast<uint8_t>(bits | kDotBit[r][c]);
  return bits;
}

void AppendBrailleArt(const uint8_t* pixels, CellGrid grid, std::span<const SurfaceText> texts,
                      std::string& out) {
  const int cols = std::clamp(grid.cols, 1, kScreenWidth / kDotsAcross);
  const int rows = std::clamp(grid.rows, 1, kScreenHeight / kDotsDown);
  const int width = cols * kDotsAcross;
  ReduceWithoutTexts(pixels, texts, width, rows * kDotsDown, bare.data(), dots.data());

  std::fill_n(characters.begin(), static_cast<size_t>(cols) * rows, '\0');
  for (const SurfaceText& t : texts) {
    const int length = std::min(static_cast<int>(t.text.size()), cols);
    // One cell a character, the text's place scaled like the dots.
    const Place at = ReducedPlace(t.x, t.y, length, 1, cols, rows);
    for (int i = 0; i < length; ++i) {
      const char c = t.text[static_cast<size_t>(i)];
      characters[static_cast<size_t>(at.y) * cols + at.x + i] = c >= 32 && c < 127 ? c : ' ';
    }
  }

  out += "\x1b[97;40m";
  for (int row = 0; row < rows; ++row) {
    out += "\x1b[";
    AppendNumber(out, row + 1);
    out += ";1H";
    for (int col = 0; col < cols; ++col) {
      const char text = characters[static_cast<size_t>(row) * cols + col];
      if (text != '\0') {
        out += text;
        continue;
      }
      uint8_t cell[kDotsDown][kDotsAcross];
      for (int r = 0; r < kDotsDown; ++r)
        for (int c = 0; c < kDotsAcross; ++c)
          cell[r][c] = dots[static_cast<size_t>(row * kDotsDown + r) * width +
                            col * kDotsAcross + c];
      const uint8_t bits = BrailleBits(cell);
      // U+2800 + bits in UTF-8: E2, A0 + the top two bits, 80 + the low six.
      out += '\xe2';
      out += static_cast<char>(0xa0 | (bits >> 6));
      out += static_cast<char>(0x80 | (bits & 0x3f));
    }
  }
  out += "\x1b[0m";
}
