// SPDX-License-Identifier: MIT
#include "spectrum/peak.h"

void MagnitudeAt(int16_t) {}
void FindPeak() {}
