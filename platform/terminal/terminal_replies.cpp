// SPDX-License-Identifier: MIT
#include "platform/terminal/terminal_replies.h"

#include <vector>

namespace {

// Parameters of a CSI sequence starting at bytes[at] == ESC: (values, the final byte, length),
// or length 0 when there is no complete sequence of digits and semicolons there.
struct Sequence {
  // Set by a ? right after ESC [, as in a DA1 reply; the two pixel-size replies come without it.
  bool private_marker = false;  // ESC [ ?
  std::vector<int> params;
  char final = 0;
  size_t length = 0;
};

// Collects numbers after ESC [ until a byte that is neither digit nor semicolon, which becomes the
// final byte. A sequence cut off by the end of bytes keeps length 0. An empty parameter reads as
// 0: ESC [ 4 ; t gives 4 and 0, while ESC [ c gives none.
Sequence ParseCsi(std::string_view bytes, size_t at) {
  Sequence s;
  size_t i = at + 2;
  if (bytes.substr(at, 2) != "\x1b[") return s;
  if (i < bytes.size() && bytes[i] == '?') {
    s.private_marker = true;
    ++i;
  }
  int value = 0;
  bool digits = false;
  for (; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c >= '0' && c <= '9') {
      // Growth stops above 100000, so the value is at most 100000 * 10 + 9 = 1000009.
      value = value > 100000 ? value : value * 10 + (c - '0');  // no overflow on junk
      digits = true;
    } else if (c == ';') {
      s.params.push_back(value);
      value = 0;
      digits = false;
    } else {
      if (digits || !s.params.empty()) s.params.push_back(value);
      s.final = c;
      s.length = i + 1 - at;
      return s;
    }
  }
  return s;
}

}  // namespace

TerminalReplies ReadReplies(std::string_view bytes) {
  TerminalReplies r;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '\x1b') {
      const Sequence s = ParseCsi(bytes, i);
      // Only the first DA1 reply counts; a later one goes to keys.
      if (s.length > 0 && s.private_marker && s.final == 'c' && !r.complete) {
        r.complete = true;
        for (const int p : s.params) r.sixel = r.sixel || p == 4;
        i += s.length;
        continue;
      }
      // Height comes first: ESC [ 4 ; 600 ; 800 t gives area_height 600 and area_width 800.
      if (s.length > 0 && !s.private_marker && s.final == 't' && s.params.size() == 3 &&
          (s.params[0] == 4 || s.params[0] == 6)) {
        if (s.params[0] == 4) {
          r.area_height = s.params[1];
          r.area_width = s.params[2];
        } else {
          r.cell_height = s.params[1];
          r.cell_width = s.params[2];
        }
        i += s.length;
        continue;
      }
    }
    // One byte at a time: an arrow key's ESC [ A reaches keys in three turns.
    r.keys += bytes[i];
    ++i;
  }
  return r;
}
