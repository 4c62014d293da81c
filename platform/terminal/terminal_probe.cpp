// SPDX-License-Identifier: MIT
// Escape sequences written (one write, once a run):
//   CSI 14 t, CSI 16 t   text area and cell size in pixels, asked only when TIOCGWINSZ gives
//                        no pixels (xterm reports them there; it answers these only with
//                        allowWindowOps)
//   ESC [ c              primary device attributes, asked last: every terminal answers it, and
//                        in order, so its reply ends the wait for the others
#include "platform/terminal/terminal_probe.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/terminal/device_console.h"
#include "platform/terminal/terminal_replies.h"

namespace {

// A terminal answers at once, but over a slow link the reply takes the round trip; one that
// does not know the query never answers, and only that case waits the whole second (once).
// A reply later than this reaches the line input as a key sequence, which it ignores.
constexpr std::chrono::milliseconds kReplyTimeout{1000};

struct ProbeRecord {
  bool asked = false;
  bool sixel = false;
  int cell_width = 0;   // from the replies, 0 when unknown
  int cell_height = 0;
};
ProbeRecord probe;

winsize WindowSize() {
  winsize ws{};
  if (ioctl(ConsoleOutputFd(), TIOCGWINSZ, &ws) != 0) ws = {};
  return ws;
}

void Ask() {
  probe.asked = true;
  const int fd = ConsoleInputFd();
  if (!ConsoleIsTerminal() || fd < 0) return;
  const winsize ws = WindowSize();
  const bool pixels_known = ws.ws_xpixel > 0 && ws.ws_ypixel > 0;
  ConsoleWriteRaw(pixels_known ? "\x1b[c" : "\x1b[14t\x1b[16t\x1b[c");

  // Keys typed meanwhile (the start-up follows the dialog) arrive mixed with the replies.
  std::string read_bytes;
  TerminalReplies replies;
  const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
  for (;;) {
    replies = ReadReplies(read_bytes);
    if (replies.complete) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;  // a break: the console acts on it later
    if (ready <= 0 || !(p.revents & POLLIN)) break;
    char chunk[64];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // end of input: the console notes it at its next read
    read_bytes.append(chunk, static_cast<size_t>(n));
  }
  probe.sixel = replies.sixel;
  if (replies.cell_width > 0 && replies.cell_height > 0) {
    probe.cell_width = replies.cell_width;
    probe.cell_height = replies.cell_height;
  } else if (replies.area_width > 0 && replies.area_height > 0 && ws.ws_col > 0 &&
             ws.ws_row > 0) {
    probe.cell_width = replies.area_width / ws.ws_col;
    probe.cell_height = replies.area_height / ws.ws_row;
  }
  // Everything but the replies is keystrokes for the next line input.
  if (!replies.keys.empty()) ConsoleUnreadKeys(replies.keys);
}

}  // namespace

bool TerminalShowsSixel() {
  if (!probe.asked) Ask();
  return probe.sixel;
}

TerminalArea TerminalAreaNow() {
  if (!probe.asked) Ask();
  const winsize ws = WindowSize();
  TerminalArea area{ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel};
  if ((area.width <= 0 || area.height <= 0) && probe.cell_width > 0) {
    area.width = area.cols * probe.cell_width;
    area.height = area.rows * probe.cell_height;
  }
  return area;
}
