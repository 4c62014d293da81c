// SPDX-License-Identifier: MIT
#include "platform/present/frame.h"

#include "platform/graphics/graphics.h"
#include "platform/present/present.h"

namespace {
bool frame_shown = false;  // a frame is up until the switch to text mode
}  // namespace

void GraphicsPresent() {
  if (!GraphicsReady()) return;
  PresenterShow(GraphicsPixels());
  frame_shown = true;
}

void GraphicsEndForText() {
  if (!frame_shown) return;
  PresenterHide();
  frame_shown = false;
}
