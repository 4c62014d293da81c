// SPDX-License-Identifier: MIT
// The entry of the window module (the only symbol it exports).
#include "platform/present/module.h"
#include "platform/present/present_backends.h"

extern "C" [[gnu::visibility("default")]] const PresenterEntry specan_window = {
    SPECAN_VERSION, WindowOpen, WindowShow, WindowHide};
