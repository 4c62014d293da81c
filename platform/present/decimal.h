// SPDX-License-Identifier: MIT
#pragma once

#include <charconv>
#include <string>

// Appends value in decimal, without a locale or a temporary string: the numbers inside escape
// sequences, sixel data and the line below the frame. Text is a std::string or any buffer with
// append(first, last).
template <typename Text>
void AppendNumber(Text& out, int value) {
  char digits[12];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}
