// SPDX-License-Identifier: MIT
// The graphics screen: an in-memory surface of 640x480 pixels in 16 colours, drawn with the
// system's own InitGraph, line and outtextxy, and shown by a presenter (present.h).
#pragma once

#include <cstdint>

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int16_t kDetect = 0;  // driver number for autodetection

// Starts graphics: a blank surface and the default drawing state. Failure is not reported
// here but by the first drawing call.
void InitGraph(int16_t* graph_driver, int16_t* graph_mode, const char* path_to_driver);
// Solid, one pixel wide, colour 15, both end points included, clipped to the screen.
void line(int x1, int y1, int x2, int y2);
// Text in the 8x8 font, top-left corner at (x, y), colour 15, clipped.
void outtextxy(int x, int y, const char* text);

// The surface, row by row, one colour index a pixel.
const uint8_t* GraphicsPixels();
// Shows the finished frame (at the key wait) and takes it down again (at text mode).
void GraphicsPresent();
void GraphicsEndForText();
