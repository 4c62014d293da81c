// SPDX-License-Identifier: MIT
#include "signal/loading.h"

void OpenDataFile() {}
void LoadSamples() {}
