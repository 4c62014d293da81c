// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// Writes every byte to fd, going on after signals and partial writes (and waiting while a
// non-blocking descriptor is full). Gives 0, or the errno of the failure.
int WriteAll(int fd, std::string_view bytes);
