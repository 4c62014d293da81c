// SPDX-License-Identifier: MIT
// The finished surface on the screen: shown by the chosen presenter (present.h) when the pass
// reaches its key wait, taken down at the switch to text mode. Nothing is shown when the last
// graphics start-up failed.
#pragma once

void GraphicsPresent();
void GraphicsEndForText();
