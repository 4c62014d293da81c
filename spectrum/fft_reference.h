// SPDX-License-Identifier: MIT
// The transform and the magnitude written out as plainly as they are defined: every real
// expression in long double, every 32-bit temporary stored through float, one access at a
// time. Slow (the per-group cosl/sinl dominate); the fast paths are checked against it bit
// for bit.
#pragma once

#include <cstdint>

// Same contract as ComputeFft, progress line included.
void ComputeFftReference();
// Same contract as MagnitudeAt.
void MagnitudeAtReference(int16_t k);
