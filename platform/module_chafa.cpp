// SPDX-License-Identifier: MIT
// The entries of the chafa module (the only symbols it exports).
#include "platform/module.h"
#include "platform/present_backends.h"

extern "C" [[gnu::visibility("default")]] const PresenterEntry specan_inline_image = {
    SPECAN_VERSION, InlineImageOpen, InlineImageShow, InlineImageHide};
extern "C" [[gnu::visibility("default")]] const PresenterEntry specan_text_art = {
    SPECAN_VERSION, TextArtOpen, TextArtShow, TextArtHide};
