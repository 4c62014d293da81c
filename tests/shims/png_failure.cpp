// SPDX-License-Identifier: MIT
// Preloaded into the program by an end-to-end test: libpng's writing of the image fails with
// an error of libpng's own, as it does when it runs out of memory or meets a bad image.
#include <png.h>

extern "C" void png_write_png(png_structrp png, png_inforp, int, png_voidp) {
  png_error(png, "injected failure");
}
