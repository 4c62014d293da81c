// SPDX-License-Identifier: MIT
// Presenters show the finished surface; they only read it. The choice is made once, at the
// first graphics start-up, and kept for the run.
#pragma once

#include <cstdint>

// Chooses the presenter on first use; false when graphics cannot start.
bool PresenterStart();
// Shows a 640x480 frame of colour indices.
void PresenterShow(const uint8_t* pixels);
// Takes the frame down at the switch to text mode.
void PresenterHide();
