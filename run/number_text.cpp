// SPDX-License-Identifier: MIT
#include "run/number_text.h"

#include <cstdio>

namespace {

// Drops the minus of a text whose digits before any exponent are all zeros.
std::string Unsigned0(std::string text) {
  if (text.empty() || text[0] != '-') return text;
  bool zero = false;
  for (size_t i = 1; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '0') zero = true;
    else if (text[i] != '.') return text;
  }
  if (zero) text.erase(0, 1);
  return text;
}

}  // namespace

std::string FixedText(long double value, int decimals) {
  char text[96];
  std::snprintf(text, sizeof text, "%.*Lf", decimals, value);
  return Unsigned0(text);
}

std::string SignificantText(long double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*Lg", digits, value);
  return Unsigned0(text);
}
