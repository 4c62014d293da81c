// SPDX-License-Identifier: MIT
// The desktop window (SDL2): 640x480 at the largest integer scale whose window, decorations
// included, fits the display's usable area; created once and reused; hidden at the switch to
// text mode, shown and presented at each start-up and on every expose. Keys typed in it are
// console keystrokes; Ctrl+C and closing it are the break key. The console polls the display
// connection's descriptor beside its own input and calls WindowPump, which drains SDL's
// events.
//
// The decorations are known only once a window manager has framed the window, which can be
// after SDL_ShowWindow returns: the size is checked again after every batch of events while
// the window is up, and shrunk (never grown past the first choice) when it does not fit.
//
// Facts (SDL 2.26): left to itself SDL falls back to its offscreen driver without failing, so
// the drivers are named and the one in use checked; it turns SIGINT into a quit event unless
// told not to; trying Wayland with no WAYLAND_DISPLAY prints "XDG_RUNTIME_DIR is invalid" on
// stderr; a full SDL_Init/SDL_Quit cycle leaks, so SDL is started once. After a hide and show
// the window is black until presented again, and an expose event says when.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/safe_text.h"
#include "platform/os/environment.h"
#include "platform/terminal/device_console.h"
#include "platform/graphics/graphics.h"
#include "platform/present/caption.h"
#include "platform/present/module.h"
#include "platform/present/present_choice.h"

namespace {

constexpr int kInitTries = 3;
constexpr Uint32 kInitRetryMs = 50;
// A title longer than any window shows whole.
constexpr int kTitleMaxChars = 400;

struct WindowState {
  SDL_Window* window;      // created once, hidden between passes
  SDL_Renderer* renderer;  // draws the texture over the whole window
  SDL_Texture* texture;    // 640x480 streaming, ARGB8888
  SDL_Rect usable;         // the display's usable area, read again at each Show
  int scale;               // the current integer scale
  bool shown;              // a frame is up (between Show and Hide)
  bool opened;             // Open succeeded
};
WindowState sdl;

void NoLog(void*, int, SDL_LogPriority, const char*) {}

void Present() {
  SDL_RenderClear(sdl.renderer);
  SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, nullptr);
  SDL_RenderPresent(sdl.renderer);
}

// Keys of the window as the console's bytes. Printable characters come from text input
// events only; the key events give Enter, Backspace, Esc and Ctrl+letters, which bring no
// text input event, so nothing is counted twice.
void QueueKey(const SDL_KeyboardEvent& key) {
  const SDL_Keycode sym = key.keysym.sym;
  const uint16_t mod = key.keysym.mod;
  char byte = 0;
  if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
    byte = '\r';
  } else if (sym == SDLK_BACKSPACE) {
    byte = 0x7f;
  } else if (sym == SDLK_ESCAPE) {
    byte = 0x1b;
  } else if ((mod & KMOD_CTRL) && !(mod & (KMOD_ALT | KMOD_GUI)) && sym >= SDLK_a &&
             sym <= SDLK_z) {
    // Ctrl+C is the break key, as the terminal's interrupt character is.
    if (sym == SDLK_c) {
      ConsoleMarkBreak();
      return;
    }
    byte = static_cast<char>(sym - SDLK_a + 1);
  }
  if (byte != 0) ConsoleQueueKeys(std::string_view(&byte, 1));
}

void ReadUsableArea() {
  const int display = std::max(0, SDL_GetWindowDisplayIndex(sdl.window));
  if (SDL_GetDisplayUsableBounds(display, &sdl.usable) != 0) {
    sdl.usable = {0, 0, kScreenWidth, kScreenHeight};
  }
}

// Shrinks the window when, with the decorations the window manager has put around it, it
// does not fit the usable area, and centres the whole in that area.
void FitDecorated() {
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(sdl.window, &top, &left, &bottom, &right) != 0) {
    top = left = bottom = right = 0;
  }
  const int scale = std::min(sdl.scale, WindowScale(sdl.usable.w, sdl.usable.h, left + right,
                                                  top + bottom));
  if (scale == sdl.scale) return;
  sdl.scale = scale;
  const int width = kScreenWidth * scale;
  const int height = kScreenHeight * scale;
  SDL_SetWindowSize(sdl.window, width, height);
  const SDL_Rect& u = sdl.usable;
  SDL_SetWindowPosition(sdl.window, u.x + std::max(0, (u.w - width - left - right) / 2) + left,
                        u.y + std::max(0, (u.h - height - top - bottom) / 2) + top);
}

void WindowPump() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_TEXTINPUT:
        ConsoleQueueKeys(event.text.text);
        break;
      case SDL_KEYDOWN:
        QueueKey(event.key);
        break;
      case SDL_QUIT:
        ConsoleMarkBreak();
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          ConsoleMarkBreak();
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED && sdl.shown) {
          Present();
        }
        break;
      default:
        break;
    }
  }
  if (sdl.shown) FitDecorated();
}

// The descriptor of the display connection, to be polled beside the console's input.
int ConnectionFd() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl.window, &info)) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  if (info.subsystem == SDL_SYSWM_WAYLAND) {
    // SDL has loaded libwayland-client; take its wl_display_get_fd rather than link it. This
    // module is opened with RTLD_LOCAL, so the library is reached through its own handle
    // (RTLD_NOLOAD: only if it is loaded already), not the global scope.
    using GetFd = int (*)(struct wl_display*);
    void* client = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (client) {
      auto get_fd = reinterpret_cast<GetFd>(dlsym(client, "wl_display_get_fd"));
      const int fd = get_fd ? get_fd(info.info.wl.display) : -1;
      dlclose(client);  // drops the reference taken here only
      return fd;
    }
  }
#endif
  return -1;
}

bool OpenWindow() {
  const std::string_view drivers =
      VideoDrivers(EnvOrEmpty("DISPLAY"), EnvOrEmpty("WAYLAND_DISPLAY"));
  if (drivers.empty()) return false;
  SDL_LogSetOutputFunction(NoLog, nullptr);
  SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, std::string(drivers).c_str(), SDL_HINT_OVERRIDE);
  // Seen with Xvfb under AddressSanitizer: now and then the first connection to the display
  // fails ("x11 not available") and the next one succeeds. A few tries, then give up.
  for (int tries = 1; SDL_Init(SDL_INIT_VIDEO) != 0; ++tries) {
    if (tries == kInitTries) return false;
    SDL_Delay(kInitRetryMs);
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
    return false;
  }
  if (SDL_GetDisplayUsableBounds(0, &sdl.usable) != 0) {
    sdl.usable = {0, 0, kScreenWidth, kScreenHeight};
  }
  // The decorations are not known yet: the first choice ignores them, FitDecorated corrects.
  sdl.scale = WindowScale(sdl.usable.w, sdl.usable.h);
  // Centred in the usable area, not on the whole display, which may hold panels.
  const int width = kScreenWidth * sdl.scale;
  const int height = kScreenHeight * sdl.scale;
  sdl.window = SDL_CreateWindow("specan", sdl.usable.x + std::max(0, (sdl.usable.w - width) / 2),
                              sdl.usable.y + std::max(0, (sdl.usable.h - height) / 2), width,
                              height, SDL_WINDOW_HIDDEN);
  if (!sdl.window) return false;
  // Nearest-pixel scaling keeps every pixel a square of scale x scale.
  SDL_SetHintWithPriority(SDL_HINT_RENDER_SCALE_QUALITY, "nearest", SDL_HINT_OVERRIDE);
  sdl.renderer = SDL_CreateRenderer(sdl.window, -1, 0);
  if (!sdl.renderer) sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
  if (!sdl.renderer) return false;
  sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_ARGB8888,
                                SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
  if (!sdl.texture) return false;
  const int fd = ConnectionFd();
  // Without a descriptor the window still shows frames; its keys are read whenever the
  // console polls anyway.
  ConsoleSetExtraInput(fd, WindowPump);
  SDL_StartTextInput();
  return true;
}

bool SdlWindowOpen() {
  if (sdl.opened) return true;
  sdl.opened = OpenWindow();
  if (!sdl.opened) {
    if (sdl.texture) SDL_DestroyTexture(sdl.texture);
    if (sdl.renderer) SDL_DestroyRenderer(sdl.renderer);
    if (sdl.window) SDL_DestroyWindow(sdl.window);
    sdl = {};
    // The choice is made once, so this is SDL's only start and stop.
    SDL_Quit();
  }
  return sdl.opened;
}

void SdlWindowShow(const uint8_t* pixels, std::string_view caption) {
  if (!sdl.opened) return;
  // The caption, or the program's name without one.
  SDL_SetWindowTitle(sdl.window, caption.empty()
                                     ? "specan"
                                     : SafeText(CaptionText(caption), kTitleMaxChars).c_str());
  void* locked;
  int pitch;
  if (SDL_LockTexture(sdl.texture, nullptr, &locked, &pitch) == 0) {
    for (int y = 0; y < kScreenHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked) + y * pitch);
      const uint8_t* src = pixels + y * kScreenWidth;
      for (int x = 0; x < kScreenWidth; ++x) row[x] = 0xFF000000u | PaletteRgb(src[x]);
    }
    SDL_UnlockTexture(sdl.texture);
  }
  ReadUsableArea();
  SDL_ShowWindow(sdl.window);
  sdl.shown = true;
  FitDecorated();
  Present();
  WindowPump();
}

void SdlWindowHide() {
  if (!sdl.opened) return;
  sdl.shown = false;
  SDL_HideWindow(sdl.window);
  WindowPump();
}

}  // namespace

// The module's only export.
extern "C" [[gnu::visibility("default")]] const PresenterEntry specan_window = {
    SPECAN_VERSION, SdlWindowOpen, SdlWindowShow, SdlWindowHide};
