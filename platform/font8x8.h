// SPDX-License-Identifier: MIT
// The 8x8 font of outtextxy, for printable ASCII (32..126). Row 0 is the top; in each row
// byte the most significant bit is the leftmost pixel.
#pragma once

#include <cstdint>

constexpr int kFontFirst = 32;
constexpr int kFontLast = 126;
extern const uint8_t kFont8x8[kFontLast - kFontFirst + 1][8];
