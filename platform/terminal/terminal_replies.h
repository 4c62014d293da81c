// SPDX-License-Identifier: MIT
// Reading a terminal's replies out of the bytes met while they are awaited, mixed with keys
// the user typed meanwhile. Functions of values.
//   ESC [ ? Pn;...;Pn c   primary device attributes (DA1); 4 among the parameters means sixel
//                         graphics (xterm -ti vt340: ESC[?63;1;2;4;6;9;15;16;22;28c; plain
//                         xterm's ESC[?64;1;2;6;...c has a 64 but no 4; tmux 3.3a ESC[?1;2c)
//   ESC [ 4 ; h ; w t     the text area in pixels (reply to CSI 14 t)
//   ESC [ 6 ; h ; w t     a character cell in pixels (reply to CSI 16 t)
// A terminal answers in the order asked, so the DA1 reply, asked last, ends the wait.
#pragma once

#include <string>
#include <string_view>

struct TerminalReplies {
  bool complete = false;  // the DA1 reply has come
  bool sixel = false;     // it lists 4
  int area_width = 0, area_height = 0;  // CSI 14 t, 0 when not answered
  int cell_width = 0, cell_height = 0;  // CSI 16 t, 0 when not answered
  std::string keys;       // every byte that is no reply, in order
};

TerminalReplies ReadReplies(std::string_view bytes);
