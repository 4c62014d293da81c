// SPDX-License-Identifier: MIT
// The presenter chain: at the first graphics start-up each way of showing a frame is asked in
// turn whether it can serve here; the first that can is kept for the run. Off-screen (drawn,
// not shown) always serves, so graphics always start.
#include "platform/present.h"

#include "platform/present_backends.h"

namespace {

enum class Presenter { kUnchosen, kSixel, kInlineImage, kWindow, kTextArt, kOffScreen };
Presenter chosen = Presenter::kUnchosen;

Presenter Choose() {
  if (SixelOpen()) return Presenter::kSixel;
  if (InlineImageOpen()) return Presenter::kInlineImage;
  if (WindowOpen()) return Presenter::kWindow;
  if (TextArtOpen()) return Presenter::kTextArt;
  return Presenter::kOffScreen;
}

}  // namespace

void PresenterChooseOffScreen() { chosen = Presenter::kOffScreen; }

bool PresenterStart() {
  if (chosen == Presenter::kUnchosen) chosen = Choose();
  return true;
}

void PresenterShow(const uint8_t* pixels) {
  switch (chosen) {
    case Presenter::kSixel: SixelShow(pixels); break;
    case Presenter::kInlineImage: InlineImageShow(pixels); break;
    case Presenter::kWindow: WindowShow(pixels); break;
    case Presenter::kTextArt: TextArtShow(pixels); break;
    case Presenter::kUnchosen:
    case Presenter::kOffScreen: break;
  }
}

void PresenterHide() {
  switch (chosen) {
    case Presenter::kSixel: SixelHide(); break;
    case Presenter::kInlineImage: InlineImageHide(); break;
    case Presenter::kWindow: WindowHide(); break;
    case Presenter::kTextArt: TextArtHide(); break;
    case Presenter::kUnchosen:
    case Presenter::kOffScreen: break;
  }
}
