// SPDX-License-Identifier: MIT
// Presenters built as modules of their own: shared objects beside the program, opened with
// dlopen only when their presenter is tried, so that a run maps SDL2, chafa and what they pull
// in (X11, Wayland, PulseAudio, glib) only when it shows a frame through them, and runs where
// they are not installed by skipping those presenters.
//
// A module calls the console and the pure helpers of the program directly: the program
// exports its symbols, and dlopen with RTLD_NOW resolves every one of them at the open, so a
// module that does not match the program fails to open instead of failing later.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a module hands the program, under a name of its own (dlsym): one presenter's calls.
struct PresenterEntry {
  const char* version;  // the program version of the build the module belongs to
  bool (*open)();
  void (*show)(const uint8_t* pixels, std::string_view caption);
  void (*hide)();
};

// The files to try for module file_name, in order: beside the executable (the build tree),
// then in installed_dir taken relative to the executable's folder (or as it stands when
// absolute). Empty when exe_path is not an absolute path.
std::vector<std::string> ModulePaths(std::string_view exe_path, std::string_view installed_dir,
                                     std::string_view file_name);

// Whether the environment may announce kitty or iTerm2 images: TERM naming kitty, or
// TERM_PROGRAM or LC_TERMINAL naming iTerm, which covers every environment in which chafa's
// terminal database finds one. chafa is loaded only then, and decides.
bool MayAnnounceInlineImage(std::string_view term, std::string_view term_program,
                            std::string_view lc_terminal);

// Opens module file_name from ModulePaths of this executable and returns its entry named
// symbol; nullptr when no file opens (absent, or a library it needs is not installed) or
// when it belongs to another build. A module once opened stays loaded.
const PresenterEntry* OpenPresenterModule(const char* file_name, const char* symbol);
