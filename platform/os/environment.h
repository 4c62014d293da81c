// SPDX-License-Identifier: MIT
#pragma once

#include <cstdlib>

// An environment variable's value, empty when it is not set.
inline const char* EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
