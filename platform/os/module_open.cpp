// SPDX-License-Identifier: MIT
// Opening a module for real: dlopen by full path.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/os/module.h"

#ifndef SPECAN_VERSION
#define SPECAN_VERSION "unknown"
#endif

namespace {

// The executable's own path, symbolic links resolved; empty when it cannot be read.
std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return {};
  return std::string(path, static_cast<size_t>(n));
}

}  // namespace

const void* OpenModuleEntry(const char* file_name, const char* symbol, std::string* reason) {
  std::string why = std::string(file_name) + " is not installed";
  for (const std::string& path : ModulePaths(ExecutablePath(), SPECAN_MODULE_DIR, file_name)) {
    // By full path only: no search of the library path or the current folder.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      // A file that is there but cannot load says why (a library it needs is missing).
      if (access(path.c_str(), F_OK) == 0) {
        const char* error = dlerror();
        why = error ? error : path + " cannot be loaded";
      }
      continue;
    }
    const void* entry = dlsym(handle, symbol);
    const char* const* version = static_cast<const char* const*>(entry);
    if (version && *version && std::strcmp(*version, SPECAN_VERSION) == 0) return entry;
    why = path + " belongs to another build";
    dlclose(handle);
  }
  if (reason) *reason = why;
  return nullptr;
}
