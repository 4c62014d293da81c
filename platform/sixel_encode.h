// SPDX-License-Identifier: MIT
// A 640x480 frame of colour indices as one sixel image: the DCS string (ESC P ... q ...
// ESC \) with the VGA palette in colour registers 0..15, register n for colour index n, at
// one pixel a pixel.
#pragma once

#include <cstdint>
#include <string>

// Appends the image to out; out's storage is reused, so a caller that keeps it allocates once.
// False when libsixel could not allocate what it needs (out may then hold part of an image).
bool SixelEncode(const uint8_t* pixels, std::string& out);
