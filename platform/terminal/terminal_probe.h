// SPDX-License-Identifier: MIT
// What the terminal tells about itself, asked once, at the first graphics start-up: whether it
// shows sixel images, and its size in pixels.
#pragma once

// Whether the console's terminal lists sixel graphics. The first call asks (and waits).
bool TerminalShowsSixel();

// The terminal's text area: its rows and its size in pixels, now (after any resize). Pixels
// come from TIOCGWINSZ where the terminal reports them, else from the cell size its replies
// gave times the cells; 0 when unknown.
struct TerminalArea {
  int cols, rows;
  int width, height;
};
TerminalArea TerminalAreaNow();
