// SPDX-License-Identifier: MIT
// The console on Linux: the controlling terminal (/dev/tty) when there is one, so that
// standard input stays free for sample data; otherwise standard input and output.
//
// Escape sequences written, on a terminal only:
//   ESC [ ? 25 h   show the cursor (text mode, and the restore, after a presenter hid it)
//   ESC [ H        cursor home
//   ESC [ 2 J      clear the screen (this also removes a sixel image)
//   ESC [ K        clear to the end of the line
//   ESC 7, ESC 8   save and restore the cursor (DECSC/DECRC): they keep the position in the
//                  terminal itself, so no cursor-position query (and no reply to wait for
//                  among typed keys) is needed; ESC 8 is followed by ESC 7 again
// The line end written is "\n"; the terminal's output processing (ONLCR) makes it CR LF.
//
// Input is read one byte at a time: on a pipe, standard input also carries the sample data
// of an empty file name, and the console must not read past the line it needs.
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/line_editor.h"
#include "platform/screen_codes.h"
#include "core/run_error.h"

namespace {

// How long a lone Esc waits for the rest of a key sequence. Terminals send a sequence in one
// write, so its bytes arrive together; 50 ms is far below a second keystroke.
constexpr int kEscTimeoutMs = 50;


struct ConsoleRecord {
  int in_fd = -1;           // console input; -1 when there is none
  int out_fd = -1;          // console output
  bool terminal = false;    // a terminal: raw input, escape sequences written
  bool input_ended = false; // end of input met (read gave 0, or the terminal hung up)
  termios saved{};          // the terminal's settings at the start, restored on every way out
  std::string queue;        // pending input bytes, next first: given back, window keys, read
  int extra_fd = -1;        // second key source (the graphics window), -1 when none
  void (*extra_pump)() = nullptr;  // hands the second source's keys over
  void (*redraw)() = nullptr;      // shows the frame again at the key wait
  LineEditor editor;        // the line input, with the previous line
  bool reading_line = false;  // a line input runs (its line is not yet echoed on a pipe)
  std::string_view (*script)() = nullptr;  // the answers of a command-line pass, if any
};
ConsoleRecord C;

// Set by the handlers, read everywhere.
volatile sig_atomic_t break_mark = 0;      // the break key was pressed
volatile sig_atomic_t raw_active = 0;      // the terminal is in raw mode: restore needed
volatile sig_atomic_t cursor_hidden = 0;   // a presenter hid the cursor
volatile sig_atomic_t redraw_mark = 0;     // the terminal was resized: show the frame again

// For the handlers: the descriptor and settings to restore, copied at open.
int restore_fd = -1;
termios restore_settings{};

// Written by the break handler and polled beside the input: a break that arrives just before
// poll() blocks still wakes it.
int wake_pipe[2] = {-1, -1};

void OnBreak(int) {
  const int saved_errno = errno;
  break_mark = 1;
  const char byte = 0;
  ssize_t ignored = write(wake_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved_errno;
}

void OnResize(int) {
  const int saved_errno = errno;
  redraw_mark = 1;
  const char byte = 0;
  ssize_t ignored = write(wake_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved_errno;
}

// SIGTERM, SIGHUP and the crash signals: restore the terminal, then die of the signal.
void OnFatal(int sig) {
  ConsoleRestore();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// A signal ignored at the start stays ignored, as a shell's background job (SIGINT) or nohup
// (SIGHUP) asked.
void Install(int sig, void (*handler)(int)) {
  struct sigaction current{};
  if (sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
      current.sa_handler == SIG_IGN)
    return;
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: poll and read return EINTR, so a break is seen at once
  sigaction(sig, &action, nullptr);
}

// Crash signals that someone else already handles (the sanitizers' reports) are left to them.
void InstallCrash(int sig) {
  struct sigaction current{};
  if (sigaction(sig, nullptr, &current) != 0) return;
  if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) Install(sig, OnFatal);
}

// Writes all bytes; false when the output is gone (closed pipe, hung-up terminal).
bool WriteFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      return false;
    }
  }
  return true;
}

// Console output. Nobody can see the console any more once it fails, as nobody can type
// once input ends: the run ends the same way, status 0 (SIGPIPE is ignored for this).
void Emit(std::string_view bytes) {
  if (C.script) return;  // a command-line pass writes nothing on the console
  if (C.out_fd < 0 || !WriteFully(C.out_fd, bytes)) EndRun(kStatusNormal, "");
}

[[noreturn]] void ActOnBreak() {
  if (C.terminal) tcflush(C.in_fd, TCIFLUSH);
  C.queue.clear();
  break_mark = 0;
  std::string text = "^C\n";
  // On a terminal the typed keys are on the screen already; on a pipe the line is echoed
  // when it ends, so a broken line is shown here, the caret following what was typed.
  if (!C.terminal && C.reading_line) text.insert(0, C.editor.line);
  WriteFully(C.out_fd, text);
  EndRun(kStatusBreak, "");
}

void CheckBreak() {
  if (break_mark) ActOnBreak();
}

// Reads one byte from the console input into the queue; notes the end of input.
void ReadOneByte() {
  unsigned char byte;
  const ssize_t n = read(C.in_fd, &byte, 1);
  if (n == 1) {
    C.queue.push_back(static_cast<char>(byte));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    C.input_ended = true;  // EIO: the terminal hung up
  }
}

// Waits up to timeout_ms (-1: no limit) until the queue holds a byte, the input ends or a
// signal arrives. Returns false on the timeout.
bool AwaitInput(int timeout_ms) {
  if (C.extra_pump) C.extra_pump();
  if (!C.queue.empty()) return true;
  if (C.in_fd < 0 || C.input_ended) {
    C.input_ended = true;
    return true;
  }
  if (break_mark) return true;
  pollfd fds[3];
  nfds_t count = 0;
  fds[count++] = {C.in_fd, POLLIN, 0};
  if (wake_pipe[0] >= 0) fds[count++] = {wake_pipe[0], POLLIN, 0};
  if (C.extra_fd >= 0) fds[count++] = {C.extra_fd, POLLIN, 0};
  const int ready = poll(fds, count, timeout_ms);
  if (ready == 0) return false;
  if (ready < 0) return true;  // EINTR: the caller looks at the break mark
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == wake_pipe[0]) {
      char drain[16];
      while (read(wake_pipe[0], drain, sizeof drain) > 0) {
      }
    } else if (fds[i].fd == C.extra_fd) {
      if (C.extra_pump) C.extra_pump();
    } else if (fds[i].revents & POLLNVAL) {
      C.input_ended = true;
    } else {
      ReadOneByte();
    }
  }
  return true;
}

// The LF of a CR LF pair is dropped by the line editor; at the key wait it must not count as
// a key either.
void DropPairedLf() {
  if (C.editor.after_cr && !C.queue.empty()) {
    if (C.queue.front() == '\n') C.queue.erase(0, 1);
    C.editor.after_cr = false;
  }
}

}  // namespace

void ConsoleOpen() {
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty >= 0) {
    C.in_fd = C.out_fd = tty;
  } else {
    C.in_fd = fcntl(STDIN_FILENO, F_GETFL) >= 0 ? STDIN_FILENO : -1;
    C.out_fd = fcntl(STDOUT_FILENO, F_GETFL) >= 0 ? STDOUT_FILENO : -1;
  }
  C.terminal = C.in_fd >= 0 && C.out_fd >= 0 && isatty(C.out_fd) &&
               tcgetattr(C.in_fd, &C.saved) == 0;

  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
    wake_pipe[0] = wake_pipe[1] = -1;
  std::signal(SIGPIPE, SIG_IGN);
  Install(SIGINT, OnBreak);
  Install(SIGTERM, OnFatal);
  Install(SIGHUP, OnFatal);
  Install(SIGWINCH, OnResize);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) InstallCrash(sig);
  static bool registered = false;
  if (!registered) std::atexit(ConsoleRestore);
  registered = true;
  SetRunEndHook([](int, std::string_view) { ConsoleRestore(); });

  if (!C.terminal) return;
  termios raw = C.saved;
  // No line buffering, no echo, no literal-next or discard keys; the interrupt key still
  // raises SIGINT (the break key). CR arrives as CR (Enter), and neither CR nor LF is
  // translated or dropped. No flow control: Ctrl+S is an editing key.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  // NOFLSH: the break key keeps what was written on the screen; the console empties the
  // input itself when it acts on the break.
  raw.c_lflag |= ISIG | NOFLSH;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  // Ctrl+\ and Ctrl+Z reach the line input, which ignores them.
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  restore_fd = C.in_fd;
  restore_settings = C.saved;
  // TCSANOW, not TCSAFLUSH: keys typed ahead of the start are kept.
  if (tcsetattr(C.in_fd, TCSANOW, &raw) == 0) raw_active = 1;
}

void ConsoleOpenScripted(std::string_view (*next_line)()) { C.script = next_line; }

void ConsoleRestore() {
  // Only async-signal-safe calls: this runs from the signal handlers too.
  if (cursor_hidden) {
    cursor_hidden = 0;
    ssize_t ignored = write(restore_fd, kShowCursor.data(), kShowCursor.size());
    (void)ignored;
  }
  if (raw_active) {
    raw_active = 0;
    tcsetattr(restore_fd, TCSANOW, &restore_settings);
  }
}

bool ConsoleIsTerminal() { return C.terminal; }

void ConsoleTextMode() {
  redraw_mark = 0;  // the frame is gone; the next one is fitted to the size it meets
  if (!C.terminal) return;
  Emit("\x1b[?25h\x1b[H\x1b[2J");
  cursor_hidden = 0;
}

void ConsoleWrite(std::string_view text) {
  Emit(text);
  CheckBreak();
}

void ConsoleClearToEol() {
  if (C.terminal) Emit("\x1b[K");
}

void ConsoleRememberCursor() {
  if (C.terminal) Emit("\x1b" "7");
}

// Saved again right after the restore: some emulators (pyte among them) drop the saved
// position once it has been restored, and the progress line goes back to it at every stage.
void ConsoleMoveToRemembered() { Emit(C.terminal ? "\x1b" "8" "\x1b" "7" : "\r"); }

std::string_view ConsoleReadLine() {
  if (C.script) return C.script();
  LineEditor& e = C.editor;
  LineEditorStart(e);
  C.reading_line = true;
  for (;;) {
    CheckBreak();
    if (C.queue.empty()) {
      if (C.input_ended) RunError(kErrorEndOfInput);
      const bool escape = LineEditorAwaitsEscape(e);
      if (!AwaitInput(escape ? kEscTimeoutMs : -1)) {
        LineEditorEscTimeout(e);
        if (C.terminal && !e.echo.empty()) ConsoleWrite(e.echo);
      }
      continue;
    }
    const auto byte = static_cast<unsigned char>(C.queue.front());
    C.queue.erase(0, 1);
    const bool done = LineEditorFeed(e, byte);
    if (done) C.reading_line = false;
    // On a terminal each key is echoed as it is taken; a pipe gets no erasing, only the
    // line as it finally stands, with its line end, so a transcript reads as on a terminal.
    if (C.terminal) {
      if (!e.echo.empty()) ConsoleWrite(e.echo);
    } else if (done) {
      ConsoleWrite(e.line + "\n");
    }
    if (done) return e.line;
  }
}

bool ConsoleKeyPending() {
  if (break_mark) return true;
  DropPairedLf();
  if (C.queue.empty() && !C.input_ended) {
    AwaitInput(0);
    DropPairedLf();
  }
  return !C.queue.empty() || break_mark;
}

void ConsoleWaitKey() {
  for (;;) {
    if (break_mark) return;  // the break is the keystroke; the next write acts on it
    if (redraw_mark) {
      redraw_mark = 0;
      if (C.redraw) C.redraw();
    }
    DropPairedLf();
    if (!C.queue.empty()) return;
    if (C.input_ended) EndRun(kStatusNormal, "");
    AwaitInput(-1);
  }
}

void ConsoleWriteRaw(std::string_view bytes) {
  Emit(bytes);
  // The restore shows the cursor again if the last word of a presenter was to hide it.
  const size_t hide = bytes.rfind(kHideCursor);
  const size_t show = bytes.rfind(kShowCursor);
  if (hide != std::string_view::npos && (show == std::string_view::npos || show < hide))
    cursor_hidden = 1;
  else if (show != std::string_view::npos)
    cursor_hidden = 0;
}

void ConsoleUnreadKeys(std::string_view keys) { C.queue.insert(0, keys); }

int ConsoleInputFd() { return C.input_ended ? -1 : C.in_fd; }
int ConsoleOutputFd() { return C.out_fd; }

void ConsoleSetExtraInput(int fd, void (*pump)()) {
  C.extra_fd = fd;
  C.extra_pump = fd >= 0 ? pump : nullptr;
}

void ConsoleSetRedraw(void (*redraw)()) { C.redraw = redraw; }

void ConsoleQueueKeys(std::string_view keys) { C.queue.append(keys); }

void ConsoleMarkBreak() { break_mark = 1; }
