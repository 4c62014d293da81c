// SPDX-License-Identifier: MIT
// The graphics surface as a PNG image.
#pragma once

#include <cstdint>
#include <string>

// A 640x480 frame of colour indices as a PNG in the 16-colour palette, 4 bits a pixel: the
// indices stand in the file as they stand in the frame. When libpng fails, empty, and error
// says what failed (libpng's own message); libpng writes nothing on the terminal.
std::string EncodePng(const uint8_t* pixels, std::string* error);

// A picture of width x height pixels, 3 bytes a pixel (red, green, blue) row by row, as an
// 8-bit RGB PNG, its rows compressed on up to threads threads: the same bytes at any count.
// Empty when zlib fails, and error says so.
std::string EncodePngRgb(const uint8_t* rgb, int width, int height, int threads,
                         std::string* error);
