// SPDX-License-Identifier: MIT
// Text art as the chain sees it while it is drawn by chafa: from the chafa module, opened at
// the first try in a terminal.
#include "platform/console.h"
#include "platform/module.h"
#include "platform/present_backends.h"

namespace {
[[maybe_unused]] const PresenterEntry* text_art = nullptr;
}  // namespace

bool TextArtOpen() {
#ifdef SPECAN_CHAFA_MODULE
  if (!ConsoleIsTerminal()) return false;
  if (!text_art) text_art = OpenPresenterModule(SPECAN_CHAFA_MODULE, "specan_text_art");
  return text_art && text_art->open();
#else
  return false;
#endif
}

void TextArtShow(const uint8_t* pixels) {
  if (text_art) text_art->show(pixels);
}

void TextArtHide() {
  if (text_art) text_art->hide();
}
