// SPDX-License-Identifier: MIT
#include "signal/conditioning.h"

void ConditionSamples() {}
