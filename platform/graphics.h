// SPDX-License-Identifier: MIT
// The graphics screen: an in-memory surface of 640x480 colour indices (16 colours, the VGA
// palette when shown), drawn with the program's own InitGraph, line and outtextxy, and shown
// by a presenter (present.h) that only reads it.
#pragma once

#include <array>
#include <cstdint>

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int16_t kDetect = 0;  // driver number for autodetection
constexpr uint8_t kDrawColour = 15;  // the highest colour of the mode, white
constexpr int kColourCount = 16;

// The standard VGA palette the colour indices are shown in.
struct Rgb {
  uint8_t R, G, B;
};
inline constexpr std::array<Rgb, kColourCount> kVgaPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xaa}, {0x00, 0xaa, 0x00}, {0x00, 0xaa, 0xaa},
    {0xaa, 0x00, 0x00}, {0xaa, 0x00, 0xaa}, {0xaa, 0x55, 0x00}, {0xaa, 0xaa, 0xaa},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xff}, {0x55, 0xff, 0x55}, {0x55, 0xff, 0xff},
    {0xff, 0x55, 0x55}, {0xff, 0x55, 0xff}, {0xff, 0xff, 0x55}, {0xff, 0xff, 0xff},
}};
// The colour of an index as 0xRRGGBB.
constexpr uint32_t PaletteRgb(uint8_t index) {
  const Rgb c = kVgaPalette[index & (kColourCount - 1)];
  return static_cast<uint32_t>(c.R) << 16 | static_cast<uint32_t>(c.G) << 8 | c.B;
}

// Starts graphics: a blank surface and the default drawing state. Failure is not reported
// here but by the first drawing call. The path is unused: there is no driver file.
void InitGraph(int16_t* graph_driver, int16_t* graph_mode, const char* path_to_driver);
// Solid, one pixel wide, colour 15, both end points included, clipped to the screen; the same
// pixels whichever end comes first.
void line(int x1, int y1, int x2, int y2);
// Text in the 8x8 font, top-left corner at (x, y), colour 15, clipped; characters outside
// printable ASCII leave their cell blank.
void outtextxy(int x, int y, const char* text);

// The surface, row by row, one colour index a pixel.
const uint8_t* GraphicsPixels();
// Shows the finished frame (at the key wait) and takes it down again (at text mode).
void GraphicsPresent();
void GraphicsEndForText();
