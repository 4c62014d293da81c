// SPDX-License-Identifier: MIT
#include "platform/font8x8.h"

const uint8_t kFont8x8[kFontLast - kFontFirst + 1][8] = {};
