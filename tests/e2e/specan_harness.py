# SPDX-License-Identifier: MIT
"""Drives the real specan binary as a user would: on a pseudo-terminal that is its
controlling terminal (typing keys, reading the screen through pyte, answering the terminal's
device-attributes query), or through plain pipes with no terminal at all."""

import fcntl
import os
import re
import resource
import select
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

import pyte

BIN = os.environ.get("SPECAN_BIN", "specan")
ROOT = os.environ.get("SPECAN_ROOT", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLE = os.path.join(ROOT, "examples")
# The optional presenters the binary was built with.
WITH_SDL = os.environ.get("SPECAN_WITH_SDL", "ON") == "ON"
WITH_CHAFA = os.environ.get("SPECAN_WITH_CHAFA", "ON") == "ON"

DA1_QUERY = b"\x1b[c"
# Replies of real terminals (xterm -ti vt340 lists 4, sixel; plain xterm does not).
DA1_SIXEL = b"\x1b[?63;1;2;4;6;9;15;16;22;28c"
DA1_NO_SIXEL = b"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"

# The line below the frame of a pass of examples/tones.u8 at N 4096, band 0..2000 Hz, at the
# key wait (its estimate is the one the README's summary gives).
EXAMPLE_CAPTION = "438.63 Hz (bin 109)  -10.1 dB  tones.u8  N 4096  0..2000 Hz   Enter: next pass  Ctrl+C: end"
# The same line in terminals narrower than it: the band left out at 80 columns, the keys kept.
NARROW_EXAMPLE_CAPTIONS = {
    80: "438.63 Hz (bin 109)  -10.1 dB  tones.u8  N 4096   Enter: next pass  Ctrl+C: end",
    50: "438.63 Hz (bin 10\u2026   Enter: next pass  Ctrl+C: end",
}


def example_caption(cols):
    """EXAMPLE_CAPTION as a terminal of cols columns shows it."""
    return EXAMPLE_CAPTION if cols >= len(EXAMPLE_CAPTION) else NARROW_EXAMPLE_CAPTIONS[cols]

# Said on standard error when an empty file name reads the samples from a terminal.
STDIN_NOTE = b"specan: reading samples from standard input; Ctrl+D ends them\n"

# specan's window by its title (xdotool's extended regular expression): the program's name
# until the first frame, the caption from then on.
WINDOW_TITLE = r"^specan$|  Ctrl\+C: end$"

_DCS = re.compile(rb"\x1bP.*?\x1b\\", re.S)


def strip_dcs(data):
    """pyte does not parse DCS strings (sixel frames): drop them before feeding it."""
    return _DCS.sub(b"", data)


def _child_setup(slave_fd=None, ignore=()):
    def setup():
        # The test runner may ignore SIGINT; the program must see the break key's default.
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        for sig in ignore:
            signal.signal(sig, signal.SIG_IGN)
        # Signals that dump core (SIGQUIT, SIGABRT) leave no core file behind.
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        if slave_fd is not None:
            fcntl.ioctl(slave_fd, termios.TIOCSCTTY, 0)
    return setup


def process_state(pid):
    """The state letter of /proc/PID/stat: R running, S sleeping, T stopped, Z ended."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def descriptors(pid):
    """What the open descriptors of the process name, as /proc shows them."""
    names = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            names.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
        except FileNotFoundError:
            pass  # closed meanwhile
    return names


def await_retry_wait(pid, pump=time.sleep):
    """Waits until the process waits in a loop that retries beside the break (a FIFO without
    its reader, a full pipe): asleep, with the timer that paces the retries made (the
    terminal's probe before it waits too, with no timer). pump(seconds) passes the time."""
    deadline = time.monotonic() + 30
    while "anon_inode:[timerfd]" not in descriptors(pid):
        assert time.monotonic() < deadline, "never waited beside the break"
        pump(0.01)
    while process_state(pid) != "S":
        assert time.monotonic() < deadline, f"process state {process_state(pid)}, not S"
        pump(0.01)


def _environment(env, **defaults):
    """The test's environment for the program: no display unless the test gives one."""
    full = dict(os.environ)
    full.pop("DISPLAY", None)
    full.pop("WAYLAND_DISPLAY", None)
    for name, value in defaults.items():
        full.setdefault(name, value)
    if env:
        full.update(env)
    return full


class _Run:
    """What a running specan offers every test: its output so far (raw), waiting for some
    output or for its end. Subclasses read the output in _pump and type keys in type."""

    def read_until(self, expected, timeout=10.0):
        """Reads output until `expected` (bytes, or a callable of the raw output) holds."""
        check = expected if callable(expected) else (lambda raw: expected in raw)
        deadline = time.monotonic() + timeout
        while not check(self.raw):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out waiting for {expected!r}; output so far: "
                                     f"{self.raw[-2000:]!r}")
            if not self._pump(min(left, 0.2)) and self.proc.poll() is not None:
                # drain what is left, then give up if still absent
                while self._pump(0.05):
                    pass
                if not check(self.raw):
                    raise AssertionError(f"program ended ({self.proc.returncode}) before "
                                         f"{expected!r}; output: {self.raw[-2000:]!r}")
        return self.raw

    def wait(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None:
            if time.monotonic() > deadline:
                self.proc.kill()
                raise AssertionError(f"specan did not end; output: {self.raw[-2000:]!r}")
            self._pump(0.05)
        while self._pump(0.05):
            pass
        self.status = self.proc.returncode
        return self.status

    def wait_state(self, states, timeout=10.0, pid=None):
        """Waits until the process (or another, by pid) is in one of the states (letters of
        process_state), reading the output meanwhile: "S" once it blocks, "T" once stopped."""
        deadline = time.monotonic() + timeout
        while True:
            state = process_state(pid or self.proc.pid)
            if state in states:
                return state
            if time.monotonic() > deadline:
                raise AssertionError(f"process state {state}, not {states}; output: "
                                     f"{self.raw[-2000:]!r}")
            self._pump(0.01)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class PtyRun(_Run):
    """specan on a pseudo-terminal of cols x rows cells."""

    def __init__(self, args=(), cols=80, rows=40, da1_reply=None, stdin=None, env=None,
                 cwd=None, typed_ahead=None, program=None, pixels=(0, 0), ignore=()):
        self.master, self.slave = os.openpty()
        self._set_size(cols, rows, pixels)
        self.settings_before = termios.tcgetattr(self.slave)
        if typed_ahead:
            # Keys typed before the program starts: they wait in the terminal's input queue.
            os.write(self.master, typed_ahead)
        self.da1_reply = da1_reply
        self.da1_queries = 0
        self.raw = b""
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        full_env = _environment(env, TERM="xterm")
        self.proc = subprocess.Popen(
            [program or BIN, *args], stdin=stdin if stdin is not None else self.slave,
            stdout=self.slave,
            stderr=subprocess.PIPE, start_new_session=True,
            preexec_fn=_child_setup(self.slave, ignore), env=full_env, cwd=cwd or ROOT)
        self.status = None

    # Output ---------------------------------------------------------------------------
    def _pump(self, timeout):
        if self.master is None:
            time.sleep(timeout)
            return False
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return False
        if not data:
            return False
        before = self.raw.count(DA1_QUERY)
        self.raw += data
        queries = self.raw.count(DA1_QUERY) - before
        for _ in range(queries):
            self.da1_queries += 1
            if self.da1_reply is not None:
                os.write(self.master, self.da1_reply)
        return True

    def _feed_screen(self):
        text = strip_dcs(self.raw)
        self.screen.reset()
        self.stream.feed(text)

    def settle(self, quiet=0.3, timeout=5.0):
        """Reads until the output has been quiet for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self._pump(quiet):
            pass

    def lines(self):
        """The visible screen, one string per row, trailing blanks removed."""
        self._feed_screen()
        return [row.rstrip() for row in self.screen.display]

    def _set_size(self, cols, rows, pixels):
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", rows, cols, pixels[0], pixels[1]))

    def resize(self, cols, rows, pixels=(0, 0)):
        """Resizes the terminal (pixels: width, height); the program gets SIGWINCH."""
        self._set_size(cols, rows, pixels)
        self.screen.resize(rows, cols)

    # Input ----------------------------------------------------------------------------
    def type(self, keys):
        if isinstance(keys, str):
            keys = keys.encode()
        os.write(self.master, keys)

    def answer(self, prompt, text):
        """Waits for the prompt, then types the answer and Enter."""
        self.read_until(prompt.encode() if isinstance(prompt, str) else prompt)
        self.type(text + "\r")

    def interrupt(self):
        """The break key: the terminal's interrupt character."""
        self.type(b"\x03")

    # End ------------------------------------------------------------------------------
    def settings_now(self):
        return termios.tcgetattr(self.slave)

    def hang_up(self):
        """The terminal goes away: its master side is closed."""
        os.close(self.master)
        self.master = None

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stderr.close()
        if self.master is not None:
            os.close(self.master)
            self.master = None
        if self.slave is not None:
            os.close(self.slave)
            self.slave = None


def oracle_frame(lines, with_texts=False):
    """The frame of colour indices (a 480 x 640 numpy array) that the drawing code leaves on
    the surface at the key wait of a pass answered with these lines: made by a test program
    that runs the same pass on the fake platform. With with_texts, also the texts drawn on it,
    as a list of (x, y, text)."""
    import numpy as np
    oracle = os.environ.get("SPECAN_FRAME_ORACLE")
    if not oracle:
        raise unittest.SkipTest("SPECAN_FRAME_ORACLE not set (run through CTest)")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "frame.pgm")
        subprocess.run([oracle, path], input="".join(l + "\n" for l in lines).encode(),
                       cwd=ROOT, check=True, timeout=60)
        with open(path, "rb") as f:
            data = f.read()
        with open(path + ".texts") as f:
            texts = [(int(x), int(y), text) for x, y, text in
                     (line.rstrip("\n").split(" ", 2) for line in f)]
    header = b"P5\n640 480\n15\n"
    assert data.startswith(header), data[:20]
    frame = np.frombuffer(data[len(header):], dtype=np.uint8).reshape(480, 640)
    return (frame, texts) if with_texts else frame


def run_pipes(keys, args=(), timeout=30.0, env=None, cwd=None, stdout=subprocess.PIPE,
              ignore=()):
    """specan with pipes and no controlling terminal; returns (status, stdout, stderr).
    `stdout` may name another output (a file object, subprocess.DEVNULL)."""
    full_env = _environment(env)
    if isinstance(keys, str):
        keys = keys.encode()
    proc = subprocess.run([BIN, *args], input=keys, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=timeout, start_new_session=True, env=full_env, cwd=cwd or ROOT,
                          preexec_fn=_child_setup(ignore=ignore))
    return proc.returncode, proc.stdout, proc.stderr


class PipeRun(_Run):
    """specan with pipes and no controlling terminal, kept running: answers are written as the
    test goes, and standard input stays open until close (so the key wait blocks)."""

    def __init__(self, args=(), env=None, cwd=None, program=None, ignore=()):
        full_env = _environment(env)
        self.proc = subprocess.Popen(
            [program or BIN, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, start_new_session=True, env=full_env, cwd=cwd or ROOT,
            preexec_fn=_child_setup(ignore=ignore))
        os.set_blocking(self.proc.stdout.fileno(), False)
        self.raw = b""
        self.status = None

    @property
    def out(self):
        """Standard output so far."""
        return self.raw

    def _pump(self, timeout):
        if self.proc.stdout.closed:
            time.sleep(timeout)
            return False
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            return False
        data = self.proc.stdout.read()
        if not data:
            return False
        self.raw += data
        return True

    def type(self, keys):
        if isinstance(keys, str):
            keys = keys.encode()
        self.proc.stdin.write(keys)
        self.proc.stdin.flush()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except OSError:
                pass
