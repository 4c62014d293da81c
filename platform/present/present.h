// SPDX-License-Identifier: MIT
// Presenters show the finished surface; they only read it. The choice is made once, at the
// first graphics start-up, and kept for the run.
#pragma once

#include <cstdint>

// Chooses the presenter on first use; false when graphics cannot start.
bool PresenterStart();
// Chooses off-screen (drawn, not shown) before the first start-up: a pass run from the
// command line shows no frame.
void PresenterChooseOffScreen();
// Shows a 640x480 frame of colour indices.
void PresenterShow(const uint8_t* pixels);
// Takes the frame down at the switch to text mode.
void PresenterHide();
