// SPDX-License-Identifier: MIT
// Built without chafa (SPECAN_WITH_CHAFA=OFF): no kitty/iTerm2 frames.
#include "platform/present_backends.h"

bool InlineImageOpen() { return false; }
void InlineImageShow(const uint8_t*) {}
void InlineImageHide() {}
