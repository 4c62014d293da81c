// SPDX-License-Identifier: MIT
// The 8x8 font of outtextxy, for printable ASCII (32..126), drawn for this program. Row 0 is
// the top; in each row byte the most significant bit is the leftmost pixel. Capitals and
// digits stand in rows 0..6 and columns 1..5; row 7 is for descenders.
#pragma once

#include <array>
#include <cstdint>

constexpr int kFontFirst = 32;
constexpr int kFontLast = 126;
constexpr int kFontCount = kFontLast - kFontFirst + 1;
using Glyph = std::array<uint8_t, 8>;
extern const std::array<Glyph, kFontCount> kFont8x8;
