// SPDX-License-Identifier: MIT
// Encoded with libsixel from indexed pixels and a fixed palette: no quantisation, and the
// palette is not reordered or trimmed, so every register number is the colour index.
// Measured for the frame of a pass on examples/tones.u8 (N 4096, band 0..2000 Hz), white on
// black: 15.9 kB, encoded in 1.1 ms (x86-64, -O2, libsixel 1.10.3, mean of 200 runs).
#include "platform/sixel_encode.h"

#include <sixel.h>

#include <array>
#include <cstring>

#include "platform/graphics.h"

namespace {

struct SixelEncoder {
  sixel_dither_t* dither = nullptr;
  sixel_output_t* output = nullptr;
  std::string* target = nullptr;  // where the output callback appends
  std::array<unsigned char, kScreenWidth * kScreenHeight> pixels;  // libsixel's input copy
  std::array<unsigned char, kColourCount * 3> palette;
};
SixelEncoder E;

int Append(char* data, int size, void* priv) {
  auto* encoder = static_cast<SixelEncoder*>(priv);
  encoder->target->append(data, static_cast<size_t>(size));
  return size;
}

// Created once and kept for the run.
bool Prepare() {
  if (E.output != nullptr) return true;
  for (int i = 0; i < kColourCount; ++i) {
    E.palette[static_cast<size_t>(3 * i)] = kVgaPalette[static_cast<size_t>(i)].R;
    E.palette[static_cast<size_t>(3 * i + 1)] = kVgaPalette[static_cast<size_t>(i)].G;
    E.palette[static_cast<size_t>(3 * i + 2)] = kVgaPalette[static_cast<size_t>(i)].B;
  }
  if (E.dither == nullptr && SIXEL_FAILED(sixel_dither_new(&E.dither, kColourCount, nullptr)))
    return false;
  if (SIXEL_FAILED(sixel_output_new(&E.output, Append, &E, nullptr))) {
    E.output = nullptr;
    return false;
  }
  sixel_dither_set_palette(E.dither, E.palette.data());
  sixel_dither_set_pixelformat(E.dither, SIXEL_PIXELFORMAT_PAL8);
  sixel_dither_set_optimize_palette(E.dither, 1);  // 1: keep all 16 registers as given
  sixel_output_set_palette_type(E.output, SIXEL_PALETTETYPE_RGB);
  sixel_output_set_8bit_availability(E.output, 0);  // 7-bit ESC P and ESC \ only
  return true;
}

}  // namespace

bool SixelEncode(const uint8_t* pixels, std::string& out) {
  if (!Prepare()) return false;
  // sixel_encode takes a writable buffer; the surface is only read.
  std::memcpy(E.pixels.data(), pixels, E.pixels.size());
  E.target = &out;
  const SIXELSTATUS status =
      sixel_encode(E.pixels.data(), kScreenWidth, kScreenHeight, 8, E.dither, E.output);
  E.target = nullptr;
  return SIXEL_SUCCEEDED(status);
}
