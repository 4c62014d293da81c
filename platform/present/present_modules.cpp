// SPDX-License-Identifier: MIT
// The window and the kitty/iTerm2 presenters as the chain sees them: each opens its module
// at the first try, and only where it could serve at all (a display is set; the terminal
// announces an image protocol), so that other runs never map SDL2 or chafa. A presenter whose
// module is not built, not installed or cannot load does not serve.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/os/environment.h"
#include "platform/terminal/device_console.h"
#include "platform/present/module.h"
#include "platform/present/present_backends.h"
#include "platform/present/present_choice.h"

namespace {

// The executable's own path, symbolic links resolved; empty when it cannot be read.
std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return {};
  return std::string(path, static_cast<size_t>(n));
}

[[maybe_unused]] const PresenterEntry* window = nullptr;
[[maybe_unused]] const PresenterEntry* inline_image = nullptr;

}  // namespace

const PresenterEntry* OpenPresenterModule(const char* file_name, const char* symbol) {
  for (const std::string& path : ModulePaths(ExecutablePath(), SPECAN_MODULE_DIR, file_name)) {
    // By full path only: no search of the library path or the current folder.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) continue;
    const auto* entry = static_cast<const PresenterEntry*>(dlsym(handle, symbol));
    if (entry && entry->version && std::strcmp(entry->version, SPECAN_VERSION) == 0) {
      return entry;
    }
    dlclose(handle);
  }
  return nullptr;
}

bool WindowOpen() {
#ifdef SPECAN_WINDOW_MODULE
  if (VideoDrivers(EnvOrEmpty("DISPLAY"), EnvOrEmpty("WAYLAND_DISPLAY")).empty()) return false;
  if (!window) window = OpenPresenterModule(SPECAN_WINDOW_MODULE, "specan_window");
  return window && window->open();
#else
  return false;
#endif
}

void WindowShow(const uint8_t* pixels, std::string_view caption) {
  if (window) window->show(pixels, caption);
}

void WindowHide() {
  if (window) window->hide();
}

bool InlineImageOpen() {
#ifdef SPECAN_CHAFA_MODULE
  if (!ConsoleIsTerminal()) return false;
  if (!MayAnnounceInlineImage(EnvOrEmpty("TERM"), EnvOrEmpty("TERM_PROGRAM"),
                              EnvOrEmpty("LC_TERMINAL"))) {
    return false;
  }
  if (!inline_image) {
    inline_image = OpenPresenterModule(SPECAN_CHAFA_MODULE, "specan_inline_image");
  }
  return inline_image && inline_image->open();
#else
  return false;
#endif
}

void InlineImageShow(const uint8_t* pixels, std::string_view caption) {
  if (inline_image) inline_image->show(pixels, caption);
}

void InlineImageHide() {
  if (inline_image) inline_image->hide();
}
