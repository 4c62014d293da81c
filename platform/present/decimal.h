// SPDX-License-Identifier: MIT
#pragma once

#include <charconv>
#include <string>

// Appends value in decimal: the numbers inside escape sequences and sixel data.
inline void AppendNumber(std::string& out, int value) {
  char digits[12];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}
