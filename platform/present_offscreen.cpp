// SPDX-License-Identifier: MIT
#include "platform/present.h"

bool PresenterStart() { return true; }
void PresenterShow(const uint8_t*) {}
void PresenterHide() {}
