// SPDX-License-Identifier: MIT
// Built without chafa (SPECAN_WITH_CHAFA=OFF): neither kitty/iTerm2 frames nor text art.
#include "platform/present_backends.h"

bool InlineImageOpen() { return false; }
void InlineImageShow(const uint8_t*) {}
void InlineImageHide() {}

bool TextArtOpen() { return false; }
void TextArtShow(const uint8_t*) {}
void TextArtHide() {}
