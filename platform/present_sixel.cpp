// SPDX-License-Identifier: MIT
// Sixel images inline in the terminal, for terminals whose primary device attributes list 4.
//
// Escape sequences:
//   ESC [ c             primary device attributes query (DA1), asked once
//   ESC [ ? Pn;...;Pn c  its reply; 4 among the parameters means sixel graphics
//                       (xterm -ti vt340: ESC[?63;1;2;4;6;9;15;16;22;28c; plain xterm's
//                       ESC[?64;1;2;6;...c has a 64 but no 4; tmux 3.3a answers ESC[?1;2c)
//   ESC [ H ESC [ 2 J    home and clear before the image
//   ESC [ ? 25 l        hide the cursor while the image stands
//   ESC P ... ESC \     the image (sixel_encode.h)
// The switch to text mode (ESC[?25h ESC[H ESC[2J) shows the cursor and removes the image.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/present_backends.h"
#include "platform/sixel_encode.h"

namespace {

// A terminal answers at once, but over a slow link the reply takes the round trip; one that
// does not know the query never answers, and only that case waits the whole second (once).
// A reply later than this reaches the line input as a key sequence, which it ignores.
constexpr std::chrono::milliseconds kReplyTimeout{1000};
constexpr std::string_view kQuery = "\x1b[c";
constexpr std::string_view kBeforeImage = "\x1b[H\x1b[2J\x1b[?25l";
// Room for the image of a busy frame; the buffer grows only beyond it.
constexpr size_t kFrameReserve = 256 * 1024;

std::string frame;  // allocated once, reused by every frame

struct Reply {
  size_t begin = std::string::npos;  // where ESC [ ? starts; npos when no complete reply
  size_t end = 0;                    // one past the final c
};

// The first complete reply ESC [ ? (digits and semicolons) c in what was read.
Reply FindReply(std::string_view bytes) {
  for (size_t at = bytes.find("\x1b[?"); at != std::string_view::npos;
       at = bytes.find("\x1b[?", at + 1)) {
    size_t i = at + 3;
    while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
    if (i < bytes.size() && bytes[i] == 'c') return {at, i + 1};
  }
  return {};
}

// Whether 4 is one of the parameters (a whole one: 64 is not 4).
bool ListsSixel(std::string_view params) {
  while (!params.empty()) {
    const size_t semicolon = params.find(';');
    if (params.substr(0, semicolon) == "4") return true;
    if (semicolon == std::string_view::npos) break;
    params.remove_prefix(semicolon + 1);
  }
  return false;
}

}  // namespace

bool SixelOpen() {
  const int fd = ConsoleInputFd();
  if (!ConsoleIsTerminal() || fd < 0) return false;
  ConsoleWriteRaw(kQuery);

  // Keys typed meanwhile (the start-up follows the dialog) arrive mixed with the reply.
  std::string read_bytes;
  Reply reply;
  const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
  for (;;) {
    reply = FindReply(read_bytes);
    if (reply.begin != std::string::npos) break;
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

  bool sixel = false;
  if (reply.begin != std::string::npos) {
    const std::string_view all = read_bytes;
    sixel = ListsSixel(all.substr(reply.begin + 3, reply.end - 1 - (reply.begin + 3)));
    read_bytes.erase(reply.begin, reply.end - reply.begin);
  }
  // Everything but the reply is keystrokes for the next line input.
  if (!read_bytes.empty()) ConsoleUnreadKeys(read_bytes);
  if (sixel) frame.reserve(kFrameReserve);
  return sixel;
}

void SixelShow(const uint8_t* pixels) {
  frame.assign(kBeforeImage);
  if (!SixelEncode(pixels, frame)) frame.assign(kBeforeImage);  // no image, a clear screen
  ConsoleWriteRaw(frame);
}

// Nothing to do: the switch to text mode clears the image and shows the cursor again.
void SixelHide() {}
