// SPDX-License-Identifier: MIT
#pragma once

#include <charconv>
#include <string>

// Appends value in decimal, without a locale or a temporary string: the numbers inside escape
// sequences, sixel data and the line below the frame.
inline void AppendNumber(std::string& out, int value) {
  char digits[12];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}
