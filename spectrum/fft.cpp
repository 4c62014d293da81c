// SPDX-License-Identifier: MIT
#include "spectrum/fft.h"

int16_t BitReverse(int16_t k) { return k; }
void ComputeFft() {}
