// SPDX-License-Identifier: MIT
// Our own encoder, made for frames of few colours on one background. Each band of six pixel
// rows starts with its most common colour painted over the whole width in one repeat, and
// every other colour of the band is painted on top of it (a later colour overwrites an earlier
// one where its bits are set), run-length coded, with trailing empty sixels dropped. So the
// background of a band costs a few bytes, and only the drawing is spelt out.
// The frame of a pass on the example (N 4096, band 0..2000 Hz) at 1:1: 8,095 bytes (libsixel
// wrote 15,888), encoded and written in about 0.75 ms (bench/frame_bench.cpp, x86-64, -O2).
#include "platform/present/sixel_encode.h"

#include <algorithm>
#include <array>

#include "platform/graphics/palette.h"
#include "platform/present/decimal.h"

namespace {

constexpr int kBandHeight = 6;
constexpr char kSixelBase = 0x3F;  // '?', the empty sixel

// A run of count equal sixels: a repeat once it is shorter than the sixels spelt out.
void AppendRun(std::string& out, char sixel, int count) {
  if (count > 3) {
    out += '!';
    AppendNumber(out, count);
    out += sixel;
  } else {
    out.append(static_cast<size_t>(count), sixel);
  }
}

}  // namespace

void SixelEncode(const uint8_t* pixels, int width, int height, std::string& out) {
  // Only the colours the picture uses get a register.
  uint32_t used = 0;
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i)
    used |= 1u << (pixels[i] & (kColourCount - 1));

  out += "\x1bPq\"1;1;";
  AppendNumber(out, width);
  out += ';';
  AppendNumber(out, height);
  for (int c = 0; c < kColourCount; ++c) {
    if (!(used & (1u << c))) continue;
    const Rgb rgb = kVgaPalette[static_cast<size_t>(c)];
    out += '#';
    AppendNumber(out, c);
    out += ";2";
    for (const uint8_t v : {rgb.r, rgb.g, rgb.b}) {
      out += ';';
      AppendNumber(out, (v * 100 + 127) / 255);  // sixel colours are percentages
    }
  }

  std::array<uint8_t, 1024> bits;  // one band's sixels of one colour, per column chunk
  for (int top = 0; top < height; top += kBandHeight) {
    const int rows = std::min(kBandHeight, height - top);
    const uint8_t* band = pixels + static_cast<size_t>(top) * width;
    std::array<int, kColourCount> count{};
    for (int r = 0; r < rows; ++r) {
      const uint8_t* row = band + static_cast<size_t>(r) * width;
      for (int x = 0; x < width; ++x) ++count[row[x] & (kColourCount - 1)];
    }
    int background = 0;
    for (int c = 1; c < kColourCount; ++c)
      if (count[c] > count[background]) background = c;

    out += '#';
    AppendNumber(out, background);
    AppendRun(out, static_cast<char>(kSixelBase + (1 << rows) - 1), width);

    for (int c = 0; c < kColourCount; ++c) {
      if (c == background || count[c] == 0) continue;
      out += "$#";
      AppendNumber(out, c);
      // Column chunks keep the scratch small for any width; a run may span chunks.
      char run_sixel = kSixelBase;
      int run_length = 0;
      int pending_empty = 0;  // empty sixels held back: dropped when nothing follows
      for (int left = 0; left < width; left += static_cast<int>(bits.size())) {
        const int span = std::min(static_cast<int>(bits.size()), width - left);
        for (int x = 0; x < span; ++x) bits[static_cast<size_t>(x)] = 0;
        for (int r = 0; r < rows; ++r) {
          const uint8_t* row = band + static_cast<size_t>(r) * width + left;
          const uint8_t bit = static_cast<uint8_t>(1 << r);
          for (int x = 0; x < span; ++x)
            if ((row[x] & (kColourCount - 1)) == c) bits[static_cast<size_t>(x)] |= bit;
        }
        for (int x = 0; x < span; ++x) {
          const char sixel = static_cast<char>(kSixelBase + bits[static_cast<size_t>(x)]);
          if (sixel == kSixelBase) {
            ++pending_empty;
            continue;
          }
          if (pending_empty > 0) {
            if (run_length > 0) AppendRun(out, run_sixel, run_length);
            run_sixel = kSixelBase;
            run_length = pending_empty;
            pending_empty = 0;
          }
          if (sixel == run_sixel) {
            ++run_length;
          } else {
            if (run_length > 0) AppendRun(out, run_sixel, run_length);
            run_sixel = sixel;
            run_length = 1;
          }
        }
      }
      if (run_length > 0) AppendRun(out, run_sixel, run_length);
    }
    if (top + kBandHeight < height) out += '-';
  }
  out += "\x1b\\";
}
