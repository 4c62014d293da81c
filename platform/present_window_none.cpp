// SPDX-License-Identifier: MIT
// Built without SDL2 (SPECAN_WITH_SDL=OFF): no window serves.
#include "platform/present_backends.h"

bool WindowOpen() { return false; }
void WindowShow(const uint8_t*) {}
void WindowHide() {}
