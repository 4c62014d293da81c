// SPDX-License-Identifier: MIT
#include "platform/graphics.h"

#include <array>

#include "platform/present.h"

namespace {

std::array<uint8_t, kScreenWidth * kScreenHeight> surface;
bool graphics_ready = false;

}  // namespace

void InitGraph(int16_t* graph_driver, int16_t* graph_mode, const char*) {
  graphics_ready = PresenterStart();
  surface.fill(0);
  *graph_driver = 9;  // VGA
  *graph_mode = 2;    // 640x480, 16 colours
}

void line(int, int, int, int) {}
void outtextxy(int, int, const char*) {}

const uint8_t* GraphicsPixels() { return surface.data(); }

void GraphicsPresent() {
  if (graphics_ready) PresenterShow(surface.data());
}

void GraphicsEndForText() {
  if (graphics_ready) PresenterHide();
}
