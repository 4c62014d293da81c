// SPDX-License-Identifier: MIT
// The entry of the chafa module (the only symbol it exports): kitty and iTerm2 images. Text
// art is the program's own and needs no module.
#include "platform/present/module.h"
#include "platform/present/present_backends.h"

extern "C" [[gnu::visibility("default")]] const PresenterEntry specan_inline_image = {
    SPECAN_VERSION, InlineImageOpen, InlineImageShow, InlineImageHide};
