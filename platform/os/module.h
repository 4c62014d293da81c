// SPDX-License-Identifier: MIT
// Modules: shared objects beside the program, opened with dlopen only when their part of the
// program is first used, so that a run maps the libraries a module links (SDL2, chafa,
// libsndfile and its codecs) only when it needs them, and runs where they are not installed.
//
// A module calls the program's own functions directly: the program exports its symbols, and
// dlopen with RTLD_NOW resolves every one of them at the open, so a module that does not match
// the program fails to open instead of failing later.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The files to try for module file_name, in order: beside the executable (the build tree),
// then in installed_dir taken relative to the executable's folder (or as it stands when
// absolute). Empty when exe_path is not an absolute path.
std::vector<std::string> ModulePaths(std::string_view exe_path, std::string_view installed_dir,
                                     std::string_view file_name);

// Opens module file_name from ModulePaths of this executable and returns its entry named
// symbol, whose first member is the program version of the build the module belongs to.
// nullptr when no file opens (absent, or a library it needs is not installed) or when it
// belongs to another build; reason (when given) then says which. A module once opened stays
// loaded.
const void* OpenModuleEntry(const char* file_name, const char* symbol,
                            std::string* reason = nullptr);

template <typename Entry>
const Entry* OpenModule(const char* file_name, const char* symbol,
                        std::string* reason = nullptr) {
  return static_cast<const Entry*>(OpenModuleEntry(file_name, symbol, reason));
}
