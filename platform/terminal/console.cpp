// SPDX-License-Identifier: MIT
// The console on Linux: the controlling terminal (/dev/tty) when there is one, so that
// standard input stays free for sample data; otherwise standard input and output.
//
// Escape sequences written, on a terminal only:
//   ESC [ ? 25 h   show the cursor (text mode, and the restore, after a presenter hid it)
//   ESC [ ? 25 l   hide it again when the program continues after a stop at the frame
//   ESC [ H        cursor home
//   ESC [ 2 J      clear the screen (this also removes a sixel image)
//   ESC [ K        clear to the end of the line
//   ESC 7, ESC 8   save and restore the cursor (DECSC/DECRC): they keep the position in the
//                  terminal itself, so no cursor-position query (and no reply to wait for
//                  among typed keys) is needed; ESC 8 is followed by ESC 7 again
// The line end written is "\n"; the terminal's output processing (ONLCR) makes it CR LF.
//
// Signals:
//   SIGINT                     the break key: only marks the break
//   SIGTERM, SIGHUP, SIGQUIT,  restore the terminal, then die of the signal
//   the crash signals
//   SIGTSTP, SIGTTIN, SIGTTOU  restore the terminal, then stop
//   SIGCONT                    raw input again; the line input shows its prompt and line
//                              again, the key wait the frame (the redraw hook)
//   SIGWINCH                   the key wait shows the frame again
//   SIGPIPE                    ignored, so that a closed output is seen at the write and the
//                              terminal is restored before the run dies of it
//
// Input is read one byte at a time: on a pipe, standard input also carries the sample data
// of an empty file name, and the console must not read past the line it needs.
#include "platform/terminal/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/run_error.h"
#include "platform/terminal/line_editor.h"
#include "platform/os/write_all.h"
#include "platform/terminal/screen_codes.h"

namespace {

// How long a lone Esc waits for the rest of a key sequence. Terminals send a sequence in one
// write, so its bytes arrive together; 50 ms is far below a second keystroke.
constexpr int kEscTimeoutMs = 50;

struct ConsoleRecord {
  int in_fd = -1;           // console input; -1 when there is none
  int out_fd = -1;          // console output
  bool terminal = false;    // a terminal: raw input, escape sequences written
  bool input_ended = false; // end of input met (read gave 0)
  termios saved{};          // the terminal's settings at the start, restored on every way out
  std::string queue;        // pending input bytes, next first: given back, window keys, read
  int extra_fd = -1;        // second key source (the graphics window), -1 when none
  void (*extra_pump)() = nullptr;  // hands the second source's keys over
  void (*redraw)() = nullptr;      // shows the frame again at the key wait
  LineEditor editor;        // the line input, with the previous line
  bool reading_line = false;  // a line input runs (its line is not yet echoed on a pipe)
  std::string_view (*script)() = nullptr;  // the answers of a command-line pass, if any
  std::string line_text;    // text written since the last line end; empty at the line start
  std::string remembered_text;  // line_text where the cursor was remembered
  std::string prompt;       // line_text when the line input began, shown again after a stop
};
ConsoleRecord console;

// The terminal's input modes the console switches between.
enum InputMode : int {
  kModeNone = 0,  // the terminal's own settings: before the start and after the restore
  kModeRaw = 1,   // the console's keys
  kModeLent = 2,  // the terminal's ordinary input with the break key: the terminal as sample source
};

// Set by the handlers, read everywhere.
volatile sig_atomic_t break_mark = 0;      // the break key was pressed
volatile sig_atomic_t redraw_mark = 0;     // resized or continued: show the frame again
volatile sig_atomic_t continued_mark = 0;  // continued after a stop: show the line input again
volatile sig_atomic_t cursor_hidden = 0;   // a presenter hid the cursor
volatile sig_atomic_t hide_on_continue = 0;  // the stop showed a cursor that was hidden
volatile sig_atomic_t mode_wanted = kModeNone;  // the mode the console is in
volatile sig_atomic_t mode_applied = 0;    // the terminal holds a mode of ours: restore needed

// For the handlers: the descriptor and the settings of each mode, fixed at open.
int restore_fd = -1;
termios restore_settings{};
termios raw_settings{};
termios lent_settings{};
bool sigpipe_ignored = false;  // ignored by whoever started the program

// Written by the handlers and polled beside the input: a signal that arrives just before
// poll() blocks still wakes it.
int wake_pipe[2] = {-1, -1};

void Wake() {
  const char byte = 0;
  ssize_t ignored = write(wake_pipe[1], &byte, 1);
  (void)ignored;
}

void WriteToTerminal(std::string_view bytes) {
  ssize_t ignored = write(restore_fd, bytes.data(), bytes.size());
  (void)ignored;
}

// A job in the background neither owns the terminal's settings (the foreground job does) nor
// may change them (it would be stopped by SIGTTOU).
bool InForeground() {
  const pid_t foreground = tcgetpgrp(restore_fd);
  return foreground < 0 || foreground == getpgrp();
}

// The terminal as it was found, the cursor shown. Async-signal-safe.
void LeaveTerminal() {
  if (restore_fd < 0 || !InForeground()) return;
  if (cursor_hidden) {
    cursor_hidden = 0;
    WriteToTerminal(kShowCursor);
  }
  if (mode_applied) {
    mode_applied = 0;
    tcsetattr(restore_fd, TCSANOW, &restore_settings);
  }
}

// The console's mode again, after a stop or a switch of mode. Async-signal-safe.
void EnterTerminal() {
  if (restore_fd < 0 || mode_wanted == kModeNone || !InForeground()) return;
  const termios& settings = mode_wanted == kModeLent ? lent_settings : raw_settings;
  if (tcsetattr(restore_fd, TCSANOW, &settings) == 0) mode_applied = 1;
  if (hide_on_continue) {
    hide_on_continue = 0;
    cursor_hidden = 1;
    WriteToTerminal(kHideCursor);
  }
}

void OnBreak(int) {
  const int saved_errno = errno;
  break_mark = 1;
  Wake();
  errno = saved_errno;
}

void OnResize(int) {
  const int saved_errno = errno;
  redraw_mark = 1;
  Wake();
  errno = saved_errno;
}

// SIGTERM, SIGHUP, SIGQUIT and the crash signals: restore the terminal, then die of the signal.
void OnFatal(int sig) {
  ConsoleRestore();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// SIGTSTP, SIGTTIN, SIGTTOU: the terminal as it was found while stopped. The stop itself is
// the signal's default action, raised again with the handler set aside.
void OnStop(int sig) {
  const int saved_errno = errno;
  const bool hidden = cursor_hidden;
  LeaveTerminal();
  if (hidden && !cursor_hidden) hide_on_continue = 1;
  struct sigaction stop{};
  struct sigaction mine{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(sig, &stop, &mine);
  sigset_t only;
  sigset_t before;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, &before);
  raise(sig);  // stopped here; SIGCONT's handler runs before this returns
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(sig, &mine, nullptr);
  // An orphaned job is not stopped (the kernel drops the signal): the mode comes back here.
  if (!mode_applied) EnterTerminal();
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  EnterTerminal();
  redraw_mark = 1;
  continued_mark = 1;
  Wake();
  errno = saved_errno;
}

// A signal ignored at the start stays ignored, as a shell's background job (SIGINT) or nohup
// (SIGHUP) asked.
bool IgnoredAtStart(int sig) {
  struct sigaction current{};
  return sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
         current.sa_handler == SIG_IGN;
}

void Install(int sig, void (*handler)(int)) {
  if (IgnoredAtStart(sig)) return;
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

// The terminal restored, then the death the signal gives.
[[noreturn]] void DieOf(int sig) {
  ConsoleRestore();
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// Nobody sees the console any more. A closed pipe ends the run as it ends any Unix tool,
// by SIGPIPE (unless whoever started the program ignores it); a terminal that takes no more
// output has hung up. Anything else is a write fault like a full disk.
[[noreturn]] void OutputLost(int err) {
  if (console.terminal) DieOf(SIGHUP);
  if (err == EPIPE && !sigpipe_ignored) DieOf(SIGPIPE);
  RunError(kErrorWriteFault);
}

void Emit(std::string_view bytes) {
  if (console.script) return;  // a command-line pass writes nothing on the console
  if (console.out_fd < 0) OutputLost(EBADF);
  const int err = WriteAll(console.out_fd, bytes);
  if (err != 0) OutputLost(err);
}

// Keeps the text of the cursor's line, for the report's line end and the redraw after a stop.
void NoteText(std::string_view text) {
  const size_t end = text.rfind('\n');
  if (end == std::string_view::npos)
    console.line_text.append(text);
  else
    console.line_text.assign(text.substr(end + 1));
}

[[noreturn]] void ActOnBreak() {
  if (console.terminal) tcflush(console.in_fd, TCIFLUSH);
  console.queue.clear();
  break_mark = 0;
  std::string text = "^C\n";
  // On a terminal the typed keys are on the screen already; on a pipe the line is echoed
  // when it ends, so a broken line is shown here, the caret following what was typed.
  if (!console.terminal && console.reading_line) text.insert(0, console.editor.line);
  if (console.out_fd >= 0) WriteAll(console.out_fd, text);
  EndRun(kStatusBreak, "");
}

void CheckBreak() {
  if (break_mark) ActOnBreak();
}

// Reads one byte from the console input into the queue; notes the end of input.
void ReadOneByte() {
  unsigned char byte;
  const ssize_t n = read(console.in_fd, &byte, 1);
  if (n == 1) {
    console.queue.push_back(static_cast<char>(byte));
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // In raw input no key ends the input (Ctrl+D is a key): a terminal's input ends only when
  // the terminal hangs up.
  if (console.terminal) DieOf(SIGHUP);
  console.input_ended = true;
}

void DrainWakePipe() {
  char drain[16];
  while (read(wake_pipe[0], drain, sizeof drain) > 0) {
  }
}

// Waits up to timeout_ms (-1: no limit) until the queue holds a byte, the input ends or a
// signal arrives. Returns false on the timeout.
bool AwaitInput(int timeout_ms) {
  if (console.extra_pump) console.extra_pump();
  if (!console.queue.empty()) return true;
  if (console.in_fd < 0 || console.input_ended) {
    console.input_ended = true;
    return true;
  }
  if (break_mark) return true;
  pollfd fds[3];
  nfds_t count = 0;
  fds[count++] = {console.in_fd, POLLIN, 0};
  if (wake_pipe[0] >= 0) fds[count++] = {wake_pipe[0], POLLIN, 0};
  if (console.extra_fd >= 0) fds[count++] = {console.extra_fd, POLLIN, 0};
  const int ready = poll(fds, count, timeout_ms);
  if (ready == 0) return false;
  if (ready < 0) return true;  // EINTR: the caller looks at the marks
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == wake_pipe[0]) {
      DrainWakePipe();
    } else if (fds[i].fd == console.extra_fd) {
      if (console.extra_pump) console.extra_pump();
    } else if (fds[i].revents & POLLNVAL) {
      console.input_ended = true;
    } else {
      ReadOneByte();
    }
  }
  return true;
}

// The LF of a CR LF pair is dropped by the line editor; at the key wait it must not count as
// a key either.
void DropPairedLf() {
  if (console.editor.after_cr && !console.queue.empty()) {
    if (console.queue.front() == '\n') console.queue.erase(0, 1);
    console.editor.after_cr = false;
  }
}

// After a stop the screen holds what the shell wrote meanwhile: the prompt and the line typed
// so far are written again on a line of their own.
void ShowLineAgain() {
  if (!console.terminal) return;
  Emit("\r\x1b[K" + console.prompt + console.editor.line);
}

void InstallHandlers();

bool IsConsoleTerminal(int fd) {
  if (!console.terminal || !isatty(fd)) return false;
  struct stat source{};
  struct stat own{};
  if (fstat(fd, &source) == 0 && fstat(console.in_fd, &own) == 0 &&
      source.st_rdev == own.st_rdev)
    return true;
  // /dev/tty is a device of its own: the same terminal is told by its session, since a
  // session has one controlling terminal.
  const pid_t session = tcgetsid(fd);
  return session >= 0 && session == tcgetsid(console.in_fd);
}

}  // namespace

void ConsoleOpen() {
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty >= 0) {
    console.in_fd = console.out_fd = tty;
  } else {
    console.in_fd = fcntl(STDIN_FILENO, F_GETFL) >= 0 ? STDIN_FILENO : -1;
    console.out_fd = fcntl(STDOUT_FILENO, F_GETFL) >= 0 ? STDOUT_FILENO : -1;
  }
  console.terminal = console.in_fd >= 0 && console.out_fd >= 0 && isatty(console.out_fd) &&
                     tcgetattr(console.in_fd, &console.saved) == 0;

  if (console.terminal) {
    termios raw = console.saved;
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
    raw_settings = raw;
    // The terminal as sample source: its own line editing and echo, Ctrl+D the end, and the
    // same break, quit and suspend keys as in raw input. No ECHOCTL: the break writes its own
    // "^C".
    termios lent = console.saved;
    lent.c_lflag |= ICANON | ECHO | ISIG | NOFLSH;
    lent.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
    lent.c_cc[VQUIT] = _POSIX_VDISABLE;
    lent.c_cc[VSUSP] = _POSIX_VDISABLE;
    lent_settings = lent;
    restore_fd = console.in_fd;
    restore_settings = console.saved;
  }

  InstallHandlers();

  if (!console.terminal) return;
  mode_wanted = kModeRaw;
  // TCSANOW, not TCSAFLUSH: keys typed ahead of the start are kept. Started in the
  // background, the switch waits (stopped) until the job is brought to the foreground.
  while (tcsetattr(console.in_fd, TCSANOW, &raw_settings) != 0) {
    if (errno != EINTR) return;
  }
  mode_applied = 1;
}

namespace {

void InstallHandlers() {
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
    wake_pipe[0] = wake_pipe[1] = -1;
  sigpipe_ignored = IgnoredAtStart(SIGPIPE);
  std::signal(SIGPIPE, SIG_IGN);
  Install(SIGINT, OnBreak);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) Install(sig, OnFatal);
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) Install(sig, OnStop);
  Install(SIGCONT, OnContinue);
  Install(SIGWINCH, OnResize);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) InstallCrash(sig);
  static bool registered = false;
  if (!registered) std::atexit(ConsoleRestore);
  registered = true;
  SetRunEndHook([](int, std::string_view report) {
    // The report stands on a line of its own, also after a prompt that input ended in.
    if (!report.empty() && !console.line_text.empty() && console.out_fd >= 0)
      WriteAll(console.out_fd, "\n");
    ConsoleRestore();
  });
}

}  // namespace

void ConsoleOpenScripted(std::string_view (*next_line)()) { console.script = next_line; }

void ConsoleRestore() {
  // Only async-signal-safe calls: this runs from the signal handlers too.
  mode_wanted = kModeNone;
  LeaveTerminal();
}

bool ConsoleIsTerminal() { return console.terminal; }

void ConsoleTextMode() {
  // The frame is gone; the next one is fitted to the size it meets.
  redraw_mark = 0;
  continued_mark = 0;
  if (!console.terminal) return;
  Emit("\x1b[?25h\x1b[H\x1b[2J");
  cursor_hidden = 0;
  console.line_text.clear();
}

void ConsoleWrite(std::string_view text) {
  Emit(text);
  NoteText(text);
  CheckBreak();
}

void ConsoleRememberCursor() {
  console.remembered_text = console.line_text;
  if (console.terminal) Emit("\x1b" "7");
}

// The position is saved again right after the restore: some emulators (pyte among them) drop
// the saved position once it has been restored, and the progress line goes back to it at
// every stage. A pipe has no cursor to move: a carriage return goes back.
void ConsoleRewriteRemembered(std::string_view text) {
  constexpr std::string_view kTerminalBack = "\x1b[K" "\x1b" "8" "\x1b" "7";
  constexpr std::string_view kPipeBack = "\r";
  std::string bytes(console.terminal ? kTerminalBack : kPipeBack);
  bytes += text;
  Emit(bytes);
  console.line_text = console.remembered_text;
  NoteText(text);
  CheckBreak();
}

std::string_view ConsoleReadLine() {
  if (console.script) return console.script();
  LineEditor& e = console.editor;
  LineEditorStart(e);
  console.reading_line = true;
  console.prompt = console.line_text;
  for (;;) {
    CheckBreak();
    if (continued_mark) {
      continued_mark = 0;
      ShowLineAgain();
    }
    if (console.queue.empty()) {
      if (console.input_ended) {
        // On a pipe the line is echoed when it ends: what was read of it is shown before
        // the report.
        console.reading_line = false;
        if (!console.terminal) ConsoleWrite(e.line);
        RunError(kErrorEndOfInput);
      }
      const bool escape = LineEditorAwaitsEscape(e);
      if (!AwaitInput(escape ? kEscTimeoutMs : -1)) {
        LineEditorEscTimeout(e);
        if (console.terminal && !e.echo.empty()) ConsoleWrite(e.echo);
      }
      continue;
    }
    const auto byte = static_cast<unsigned char>(console.queue.front());
    console.queue.erase(0, 1);
    const bool done = LineEditorFeed(e, byte);
    if (done) console.reading_line = false;
    // On a terminal each key is echoed as it is taken; a pipe gets no erasing, only the
    // line as it finally stands, with its line end, so a transcript reads as on a terminal.
    if (console.terminal) {
      if (!e.echo.empty()) ConsoleWrite(e.echo);
    } else if (done) {
      ConsoleWrite(e.line + "\n");
    }
    if (done) return e.line;
  }
}

void ConsoleWaitKey() {
  continued_mark = 0;  // the frame is shown again here, not a line
  for (;;) {
    if (break_mark) return;  // the break is the keystroke; the next write acts on it
    if (redraw_mark) {
      redraw_mark = 0;
      continued_mark = 0;
      if (console.redraw) console.redraw();
    }
    DropPairedLf();
    if (!console.queue.empty()) return;
    if (console.input_ended) EndRun(kStatusNormal, "");
    AwaitInput(-1);
  }
}

void ConsoleAwaitReadable(int fd) {
  for (;;) {
    CheckBreak();
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {fd, POLLIN, 0};
    if (wake_pipe[0] >= 0) fds[count++] = {wake_pipe[0], POLLIN, 0};
    if (console.extra_fd >= 0) fds[count++] = {console.extra_fd, POLLIN, 0};
    const int ready = poll(fds, count, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;  // the read that follows reports the failure
    bool readable = false;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (i == 0) {
        readable = true;  // data, the end (POLLHUP) or a failure the read reports
      } else if (fds[i].fd == wake_pipe[0]) {
        DrainWakePipe();
      } else if (console.extra_pump) {
        console.extra_pump();  // keys for the next line input; a closed window breaks
      }
    }
    if (readable) return;
  }
}

void ConsoleLendTerminal(int fd) {
  if (mode_wanted != kModeRaw || !IsConsoleTerminal(fd)) return;
  mode_wanted = kModeLent;
  EnterTerminal();
}

int ConsoleTakePairedLf(int fd) {
  if (fd != console.in_fd || !console.editor.after_cr) return -1;
  console.editor.after_cr = false;
  if (!console.queue.empty()) {
    // Bytes read ahead of the line input (none on a pipe, where input is read byte by byte).
    if (console.queue.front() == '\n') console.queue.erase(0, 1);
    return -1;
  }
  unsigned char byte;
  for (;;) {
    ConsoleAwaitReadable(fd);
    const ssize_t n = read(fd, &byte, 1);
    if (n == 1) return byte == '\n' ? -1 : byte;
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) return -1;  // the read that follows reports it
  }
}

void ConsoleReclaimTerminal() {
  if (mode_wanted != kModeLent) return;
  mode_wanted = kModeRaw;
  EnterTerminal();
}

void ConsoleWriteRaw(std::string_view bytes) {
  // The restore shows the cursor again if the last word of a presenter was to hide it. The
  // mark goes up before the write: a signal that comes once the bytes are out must see it.
  const size_t hide = bytes.rfind(kHideCursor);
  const size_t show = bytes.rfind(kShowCursor);
  const bool hides = hide != std::string_view::npos &&
                     (show == std::string_view::npos || show < hide);
  if (hides) cursor_hidden = 1;
  Emit(bytes);
  if (!hides && show != std::string_view::npos) cursor_hidden = 0;
}

void ConsoleUnreadKeys(std::string_view keys) { console.queue.insert(0, keys); }

int ConsoleInputFd() { return console.input_ended ? -1 : console.in_fd; }
int ConsoleOutputFd() { return console.out_fd; }

void ConsoleSetExtraInput(int fd, void (*pump)()) {
  console.extra_fd = fd;
  console.extra_pump = fd >= 0 ? pump : nullptr;
}

void ConsoleSetRedraw(void (*redraw)()) { console.redraw = redraw; }

void ConsoleQueueKeys(std::string_view keys) { console.queue.append(keys); }

void ConsoleMarkBreak() { break_mark = 1; }

void ConsoleOpenQuiet() {
  console.in_fd = -1;
  console.out_fd = isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
  console.terminal = false;
  InstallHandlers();
}

void ConsoleCheckBreak() { CheckBreak(); }

bool ConsoleAwaitReadableFor(int fd, int timeout_ms) {
  CheckBreak();
  if (redraw_mark) {
    redraw_mark = 0;
    continued_mark = 0;
    if (console.redraw) console.redraw();
  }
  pollfd fds[3];
  nfds_t count = 0;
  if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
  if (wake_pipe[0] >= 0) fds[count++] = {wake_pipe[0], POLLIN, 0};
  if (console.extra_fd >= 0) fds[count++] = {console.extra_fd, POLLIN, 0};
  const int ready = poll(fds, count, timeout_ms);
  bool readable = false;
  for (nfds_t i = 0; ready > 0 && i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == fd) {
      readable = true;
    } else if (fds[i].fd == wake_pipe[0]) {
      DrainWakePipe();
    } else if (console.extra_pump) {
      console.extra_pump();
    }
  }
  CheckBreak();
  return readable;
}
