// SPDX-License-Identifier: MIT
// Presenters not built yet: none of them serves, so the chain goes on to the next.
#include "platform/present_backends.h"

bool InlineImageOpen() { return false; }
void InlineImageShow(const uint8_t*) {}
void InlineImageHide() {}

bool WindowOpen() { return false; }
void WindowShow(const uint8_t*) {}
void WindowHide() {}

bool TextArtOpen() { return false; }
void TextArtShow(const uint8_t*) {}
void TextArtHide() {}
