// SPDX-License-Identifier: MIT
// Sixel images inline in the terminal, for terminals whose primary device attributes list 4
// (terminal_probe.h). The frame is sent at 1:1 when it fits the terminal with a text row free
// below it, else reduced to fit (frame_fit.h); the image follows a clear of the screen and a
// hidden cursor in one write. The switch to text mode (ESC[?25h ESC[H ESC[2J) shows the cursor
// and removes the image.
#include <array>
#include <string>

#include "platform/terminal/console.h"
#include "platform/present/frame_fit.h"
#include "platform/present/present_backends.h"
#include "platform/terminal/screen_codes.h"
#include "platform/present/sixel_encode.h"
#include "platform/terminal/terminal_probe.h"

namespace {

// Room for the image of a busy frame; the buffer grows only beyond it.
constexpr size_t kFrameReserve = 256 * 1024;

struct SixelRecord {
  std::string out;  // one write per frame, allocated once
  std::array<uint8_t, kScreenWidth * kScreenHeight> bare;     // the frame without its texts
  std::array<uint8_t, kScreenWidth * kScreenHeight> reduced;  // the frame fitted
};
SixelRecord sixel;

}  // namespace

bool SixelOpen() {
  if (!TerminalShowsSixel()) return false;
  sixel.out.reserve(kFrameReserve);
  return true;
}

void SixelShow(const uint8_t* pixels) {
  const TerminalArea area = TerminalAreaNow();
  const FrameSize size = FitFrame(area.width, area.height, area.cols, area.rows);
  sixel.out.assign(kClearAndHide);
  if (size.width == kScreenWidth && size.height == kScreenHeight) {
    SixelEncode(pixels, kScreenWidth, kScreenHeight, sixel.out);
  } else {
    ReduceWithoutTexts(pixels, GraphicsTexts(), size.width, size.height, sixel.bare.data(),
                       sixel.reduced.data());
    DrawTextsAtFullSize(GraphicsTexts(), sixel.reduced.data(), size.width, size.height);
    SixelEncode(sixel.reduced.data(), size.width, size.height, sixel.out);
  }
  ConsoleWriteRaw(sixel.out);
}

// Nothing to do: the switch to text mode clears the image and shows the cursor again.
void SixelHide() {}
