# SPDX-License-Identifier: MIT
"""Live analysis: the rows of a stream against one-shot passes on the same bytes, the break in
the middle of a stream, and the frames of a stream on a terminal."""

import os
import re
import resource
import signal
import subprocess
import tempfile
import threading
import time
import unittest
from fractions import Fraction

import numpy as np

import png_decode
import sixel_decode
from specan_harness import (DA1_SIXEL, BIN, ROOT, PipeRun, PtyRun, _child_setup, _environment,
                            await_retry_wait)

RATE = Fraction(4096) / Fraction("0.2485")  # bytes a second
HEADER = "start,seconds,bin,peak_hz,estimate_hz,magnitude,magnitude_db"


def tone_stream(length, seed=1):
    """Raw bytes with changing tones: a steady tone, silence (windows without a peak), a second
    tone with noise, and a sweep."""
    rng = np.random.default_rng(seed)
    t = np.arange(length) / float(RATE)
    x = np.zeros(length)
    a, c = length // 4, 3 * length // 4
    b = a + min(9000, length // 4)
    x[:a] = 0.6 * np.sin(2 * np.pi * 440.0 * t[:a])
    x[b:c] = 0.4 * np.sin(2 * np.pi * 1234.5 * t[b:c]) + 0.05 * rng.standard_normal(c - b)
    sweep = t[c:] - t[c]
    x[c:] = 0.5 * np.sin(2 * np.pi * (300.0 * sweep + 900.0 * sweep ** 2))
    raw = np.clip(np.round(128 + 127 * x), 0, 255).astype(np.uint8)
    raw[a:b] = 128
    return raw.tobytes()


def seconds_text(start):
    """start / rate with 4 decimals, from the exact quotient, ties to even."""
    q = round(Fraction(start) / RATE, 4)
    units = int(q * 10000)
    return f"{units // 10000}.{units % 10000:04d}"


def one_shot_row(path, n, skips, squared, band, start):
    """The row a window should have, made from a one-shot pass at the window's offset."""
    args = [BIN, "-n", str(n), "-d", str(skips), "-o", str(start)]
    if squared:
        args.append("-s")
    if band:
        args += ["-b", band]
    out = subprocess.run(args + [path], capture_output=True, check=True, timeout=30).stdout
    pairs = dict(line.split(": ", 1) for line in out.decode().splitlines())
    fields = [str(start), seconds_text(start)]
    if pairs["peak"] == "none":
        return ",".join(fields + ["none", "", "", "0", ""])
    return ",".join(fields + [pairs["bin"], pairs["peak"].removesuffix(" Hz"),
                              pairs["estimate"].removesuffix(" Hz"), pairs["magnitude"],
                              pairs["level"].removesuffix(" dBFS")])


def live(args, stream, timeout=60, chunks=None):
    """specan --live ARGS - with the stream written to its standard input in pieces of random
    sizes below `chunks` (None: at once); returns (status, stdout, stderr)."""
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen([BIN, "--live", *args, "-"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=err, start_new_session=True,
                                env=_environment(None), cwd=ROOT, preexec_fn=_child_setup())
        rng = np.random.default_rng(len(stream))

        def feed():
            at = 0
            while at < len(stream):
                size = int(rng.integers(1, chunks)) if chunks else len(stream)
                proc.stdin.write(stream[at:at + size])
                proc.stdin.flush()
                at += size
            proc.stdin.close()
        writer = threading.Thread(target=feed)
        writer.start()
        out = proc.stdout.read()
        proc.stdout.close()
        writer.join()
        status = proc.wait(timeout=timeout)
        err.seek(0)
        return status, out, err.read()


class RowsTest(unittest.TestCase):
    def test_rows_equal_one_shot_passes(self):
        # N, K, squared, band, hop (None: the default N*K/4), stream length, piece sizes.
        cases = [
            (4096, 1, False, None, None, 28001, 5000),
            (2048, 3, True, "100:2000", 777, 28001, 97),     # cut to the range's top, 1374 Hz
            (1024, 4, False, "0:1500", 5000, 27000, 20000),  # a hop beyond the window
            (1024, 2, True, None, 1, 12000, 3000),           # every byte a window
            (4096, 4, False, None, None, 16381, None),       # exactly one window
            (4096, 4, False, None, None, 16380, None),       # one byte short of a window
        ]
        warnings = {"100:2000": b"specan: warning: the band is cut to 100..1374 Hz\n"}
        with tempfile.TemporaryDirectory() as tmp:
            for n, skips, squared, band, hop, length, chunks in cases:
                with self.subTest(n=n, skips=skips, squared=squared, hop=hop, length=length):
                    stream = tone_stream(length, seed=n + skips)
                    path = os.path.join(tmp, "stream.u8")
                    with open(path, "wb") as f:
                        f.write(stream)
                    args = ["-n", str(n), "-d", str(skips)] + (["-s"] if squared else [])
                    args += ["-b", band] if band else []
                    args += ["--hop", str(hop)] if hop else []
                    status, out, err = live(args, stream, chunks=chunks)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(err, warnings.get(band, b""))
                    lines = out.decode().split("\n")
                    self.assertEqual(lines[0], HEADER)
                    self.assertEqual(lines[-1], "")  # ends with a whole row
                    rows = lines[1:-1]
                    span = (n - 1) * skips + 1
                    step = hop or n * skips // 4
                    count = (length - span) // step + 1 if length >= span else 0
                    self.assertEqual(len(rows), count)
                    self.assertEqual([int(r.split(",")[0]) for r in rows],
                                     [i * step for i in range(count)])
                    # Every row when there are few; else a spread of them, first and last too.
                    picked = sorted(set(np.linspace(0, count - 1, min(count, 40)).astype(int)))
                    picked = picked if count else []
                    for i in picked:
                        self.assertEqual(rows[i], one_shot_row(path, n, skips, squared, band,
                                                               i * step), i)
                    # A window inside the silence has no peak (squared, its bin 0 may have one).
                    a = length // 4
                    b = a + min(9000, length // 4)
                    quiet = [i for i in range(count) if a <= i * step and i * step + span <= b]
                    for i in quiet[:1]:
                        if not squared or band:
                            self.assertTrue(rows[i].endswith(",none,,,0,"), rows[i])
                        self.assertEqual(rows[i], one_shot_row(path, n, skips, squared, band,
                                                               i * step))
                    self.assertNotIn(",none,", rows[0] if rows else "")

    def test_a_sound_file_streams_as_a_pass_decodes_it(self):
        # Every row within the one-shot pass's buffer (its first 28001 bytes from the start)
        # equals that pass at the row's offset; the rows run on to the recording's end.
        n, rate = 1024, 44100
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "tones.flac")
            subprocess.run(["sox", "-n", "-r", str(rate), "-c", "2", path, "synth", "1.5",
                            "sine", "440", ":", "synth", "1.5", "sine", "1000"], check=True)
            length = round(Fraction(3 * rate) * RATE / rate)  # the whole conversion's bytes
            for start in ["0", "1.25"]:
                with self.subTest(start=start):
                    proc = subprocess.run([BIN, "--live", "-n", str(n), "--start", start, path],
                                          capture_output=True, timeout=60)
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    rows = proc.stdout.decode().splitlines()[1:]
                    skipped = round(Fraction(start) * RATE)
                    self.assertEqual(len(rows), (length - skipped - n) // (n // 4) + 1)
                    for i in [0, 7, (28001 - n) // (n // 4)]:
                        row = rows[i].split(",")
                        args = [BIN, "-n", str(n), "--start", start, "-o", row[0], path]
                        pass_ = dict(l.split(": ", 1) for l in subprocess.run(
                            args, capture_output=True, check=True).stdout.decode().splitlines())
                        self.assertEqual(row[2:], [pass_["bin"], pass_["peak"][:-3],
                                                   pass_["estimate"][:-3], pass_["magnitude"],
                                                   pass_["level"][:-5]])
            proc = subprocess.run([BIN, "--live", "--start", "3", path], capture_output=True)
            self.assertEqual(proc.returncode, 2)
            self.assertIn(b"is at or past the end of", proc.stderr)

    def test_track_file_and_standard_output_agree(self):
        stream = tone_stream(20000)
        status, out, _ = live(["-n", "1024"], stream)
        self.assertEqual(status, 0)
        with tempfile.TemporaryDirectory() as tmp:
            track = os.path.join(tmp, "track.csv")
            with open(track, "w") as f:
                f.write("old contents, longer than nothing\n" * 1000)
            status, out2, _ = live(["-n", "1024", "--track", track], stream)
            self.assertEqual(status, 0)
            self.assertEqual(out2, b"")
            with open(track, "rb") as f:
                self.assertEqual(f.read(), out)
            # The source itself is never the track.
            src = os.path.join(tmp, "src.u8")
            with open(src, "wb") as f:
                f.write(stream)
            proc = subprocess.run([BIN, "--live", "--track", src, src], capture_output=True,
                                  timeout=30)
            self.assertEqual(proc.returncode, 73)
            self.assertEqual(proc.stderr, f"specan: {src} is the sample file; not overwritten\n"
                             .encode())
            with open(src, "rb") as f:
                self.assertEqual(f.read(), stream)

    def test_break_leaves_whole_rows(self):
        # The stream stays open: rows come as the bytes do, and the break ends the run.
        with PipeRun(["--live", "-n", "1024", "-"]) as run:
            run.type(tone_stream(10000))
            # (10000 - 1024) // 256 + 1 windows are whole: the break waits for all of their
            # rows, since a pipe may hand the bytes over in parts.
            whole = 1 + (10000 - 1024) // 256 + 1
            run.read_until(lambda raw: raw.count(b"\n") >= whole)
            run.proc.send_signal(signal.SIGINT)
            self.assertEqual(run.wait(), 255)
            text = run.out.decode()
            self.assertTrue(text.endswith("\n"), text[-80:])
            self.assertNotIn("^C", text)
            self.assertEqual(len(text.splitlines()), whole)

    def test_a_failed_write_leaves_whole_rows(self):
        # The file size limit cuts a write short in the middle of a row and fails the next
        # (EFBIG), as a full disk does (ENOSPC): the file keeps every whole row written before
        # and no part of one, and the run ends with 73. SIGXFSZ is ignored, or the kernel ends
        # the run at the failing write. The rows go to a named track, to standard output, and
        # to standard output appended to a file that holds lines already (kept as they are);
        # what the shell writes to standard output next follows the last whole row.
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "src.u8")
            with open(src, "wb") as f:
                f.write(tone_stream(60000))
            out = os.path.join(tmp, "track.csv")
            earlier = b"earlier lines\n" * 3
            SHELL_NEXT = b"the shell's next line\n"

            def run(where, limit, prior=b""):
                with open(out, "wb") as f:
                    f.write(prior)
                args = [BIN, "--live", "-n", "1024"]
                if where == "track":
                    args += ["--track", out]
                setup = _child_setup(ignore=(signal.SIGXFSZ,))

                def limited():
                    setup()
                    if limit is not None:
                        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                with open(out, "ab" if prior else "r+b") as f:
                    proc = subprocess.run(args + [src], stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL if where == "track" else f,
                                          stderr=subprocess.PIPE, env=_environment(None),
                                          cwd=ROOT, preexec_fn=limited, timeout=60)
                    if where == "stdout":
                        f.write(SHELL_NEXT)
                with open(out, "rb") as f:
                    return proc.returncode, proc.stderr, f.read()

            status, _, rows = run("track", None)
            self.assertEqual(status, 0)
            self.assertGreater(len(rows), 8192)
            # Past the first write of whole rows (4096 bytes), 10 bytes into a row; and inside
            # the header, where nothing whole is left.
            mid_row = rows.index(b"\n", 6000) + 11
            for where, prior, limit in [("track", b"", mid_row), ("track", b"", 20),
                                        ("stdout", b"", mid_row), ("stdout", earlier, mid_row)]:
                with self.subTest(where=where, prior=prior, limit=limit):
                    status, err, got = run(where, limit, prior)
                    self.assertEqual(status, 73, err)
                    name = out if where == "track" else "the rows"
                    self.assertEqual(err, f"specan: cannot write {name}: File too large\n"
                                     .encode())
                    whole = (prior + rows)[:limit]
                    next_ = SHELL_NEXT if where == "stdout" else b""
                    self.assertEqual(got, whole[:whole.rfind(b"\n") + 1] + next_)
                    self.assertTrue(got.startswith(prior))

    def test_failures(self):
        cases = [
            (["--live", "-o", "5", "-"], 2, b"has no meaning with --live"),
            (["--live", "--png", "x.png", "-"], 2, b"has no meaning with --live"),
            (["--live", "/etc/passwd/stream"], 3, b"Runtime error 003 at OpenDataFile."),
            (["--live", "-d", "0", "-"], 200, b"Runtime error 200 at AskParameters."),
            (["--live", "-n", "5000", "-"], 201, b"Runtime error 201 at ConditionSamples."),
            (["--live", "-d", "-1", "-"], 201, b"Runtime error 201 at ConditionSamples."),
            (["--live", "-b", "9000:12000", "-"], 2,
             b"specan: the band 9000:12000 lies outside the range 4..8241 Hz\n"),
            (["--live", "-b", "-5:-1", "-"], 2, b"reaches below 0 Hz; the range is 4..8241 Hz"),
            (["--live", "--band", "2000:0", "-"], 2, b"is reversed (LO above HI)"),
            (["--live", "-n", "3000", "-"], 0, b"N = 3000 is not a power of two"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                proc = subprocess.run([BIN, *args], input=bytes(30000), capture_output=True,
                                      timeout=30, start_new_session=True)
                self.assertEqual(proc.returncode, status, proc.stderr)
                self.assertIn(message, proc.stderr)
                if status == 2:
                    self.assertEqual(proc.stdout, b"")


    def test_settings_that_fail_fail_before_the_stream(self):
        # The stream stays open and sends nothing: the run ends by itself, for rows and for
        # frames, with no break needed and no window waited for. A negative step once spun in
        # the default band's search; each run has a generous ceiling of its own.
        cases = [
            (["-d", "-1"], 201, b"Runtime error 201 at ConditionSamples.\n"),
            (["-d", "-1", "-b", "0:2000"], 201, b"Runtime error 201 at ConditionSamples.\n"),
            # Windows wider than the buffer, or than the transform's arrays.
            (["-d", "7"], 201, b"Runtime error 201 at ConditionSamples.\n"),
            (["-n", "5000"], 201, b"specan: warning: N = 5000 is not a power of two: the result "
                                  b"is not a spectrum\nRuntime error 201 at ConditionSamples.\n"),
            (["-b", "9000:12000"], 2,
             b"specan: the band 9000:12000 lies outside the range 4..8241 Hz\n"),
        ]
        for args, code, message in cases:
            with self.subTest(args=args, shown="rows"):
                with PipeRun(["--live", *args, "-"]) as run:
                    self.assertEqual(run.wait(timeout=10), code)
                    self.assertEqual((run.out, run.proc.stderr.read()), (b"", message))
            with self.subTest(args=args, shown="frames"):
                read_end, write_end = os.pipe()
                try:
                    with PtyRun(["--live", *args, "-"], da1_reply=DA1_SIXEL,
                                stdin=read_end) as run:
                        self.assertEqual(run.wait(timeout=10), code)
                        self.assertEqual(run.proc.stderr.read(), message)
                        self.assertEqual(run.settings_now(), run.settings_before)
                finally:
                    os.close(read_end)
                    os.close(write_end)

    def test_no_estimate_below_0_hz(self):
        # The peak is bin 0, and the interpolation puts it a bin below, -4.02 Hz, before the
        # clamp: in the rows and in the line below the frame.
        stream = b"I\xdd3" + bytes([128]) * 4093
        status, out, err = live(["-b", "0:2000"], stream)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.decode(), HEADER + "\n0,0.0000,0,0,0.00,7.43865967e-05,-76.55\n")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "stream.u8")
            with open(path, "wb") as f:
                f.write(stream)
            with PtyRun(["--live", "-b", "0:2000", path], cols=107, rows=38,
                        pixels=(646, 498), da1_reply=DA1_SIXEL) as run:
                self.assertEqual(run.wait(timeout=20), 0)
                after = run.raw[images(run.raw)[-1][1]:].decode()
                self.assertRegex(after, r"(?<![-\d.])0\.00 Hz \(bin 0\)")

class WaitsTest(unittest.TestCase):
    """The waits of the rows for their reader: the break ends them, a resize does nothing."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.source = os.path.join(self.tmp.name, "stream.u8")

    def write_source(self, stream):
        with open(self.source, "wb") as f:
            f.write(stream)

    def test_the_break_ends_a_run_whose_reader_does_not_read(self):
        # Far more rows than a pipe holds, to a reader that reads nothing until the run ends.
        self.write_source(bytes(4_000_000))
        read_end, write_end = os.pipe()
        try:
            with tempfile.TemporaryFile() as err:
                proc = subprocess.Popen([BIN, "--live", "-n", "1024", self.source],
                                        stdin=subprocess.DEVNULL, stdout=write_end, stderr=err,
                                        start_new_session=True, env=_environment(None), cwd=ROOT,
                                        preexec_fn=_child_setup())
                os.close(write_end)
                write_end = None
                try:
                    await_retry_wait(proc.pid)
                    proc.send_signal(signal.SIGINT)
                    self.assertEqual(proc.wait(timeout=30), 255)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                err.seek(0)
                self.assertEqual(err.read(), b"")
            with os.fdopen(read_end, "rb") as f:
                read_end = None
                text = f.read().decode()
        finally:
            for fd in (read_end, write_end):
                if fd is not None:
                    os.close(fd)
        # Every row came whole, in the order of the windows.
        lines = text.splitlines()
        self.assertTrue(text.endswith("\n"))
        self.assertEqual(lines[0], HEADER)
        self.assertGreater(len(lines), 100)
        for i, line in enumerate(lines[1:]):
            self.assertEqual(line, f"{256 * i},{seconds_text(256 * i)},none,,,0,")

    def test_a_fifo_track_waits_for_its_reader_beside_the_break(self):
        stream = tone_stream(6000)
        self.write_source(stream)
        _, rows, _ = live(["-n", "1024"], stream)
        fifo = os.path.join(self.tmp.name, "track.csv")
        os.mkfifo(fifo)
        args = ["--live", "-n", "1024", "--track", fifo, self.source]
        # A resize leaves the wait; the reader that comes then gets every row.
        with PtyRun(args, da1_reply=DA1_SIXEL) as run:
            await_retry_wait(run.proc.pid, run._pump)
            run.resize(100, 40)
            await_retry_wait(run.proc.pid, run._pump)
            self.assertIsNone(run.proc.poll())
            got = []

            def read_track():
                with open(fifo, "rb") as f:
                    got.append(f.read())
            # Read beside the terminal's output, which the frames would fill.
            reader = threading.Thread(target=read_track, daemon=True)
            reader.start()
            self.assertEqual(run.wait(timeout=60), 0)
            reader.join(timeout=30)
            self.assertFalse(reader.is_alive())
            self.assertEqual(got, [rows])
        # The break ends the wait.
        with PtyRun(args, da1_reply=DA1_SIXEL) as run:
            await_retry_wait(run.proc.pid, run._pump)
            run.interrupt()
            self.assertEqual(run.wait(), 255)
            self.assertEqual(run.settings_now(), run.settings_before)

    def test_the_progress_line_only_beside_rows_off_the_terminal(self):
        self.write_source(tone_stream(6000))
        for rows_on_terminal in (True, False):
            with self.subTest(rows_on_terminal=rows_on_terminal):
                master, slave = os.openpty()
                try:
                    proc = subprocess.Popen(
                        [BIN, "--live", "-n", "1024", "--track", "-", self.source],
                        stdin=subprocess.DEVNULL,
                        stdout=slave if rows_on_terminal else subprocess.PIPE, stderr=slave,
                        start_new_session=True, env=_environment(None, TERM="xterm"), cwd=ROOT,
                        preexec_fn=_child_setup(slave))
                    os.close(slave)
                    slave = None
                    rows = proc.stdout.read() if proc.stdout else b""
                    terminal = b""
                    while True:
                        try:
                            got = os.read(master, 65536)
                        except OSError:
                            break  # every writer has closed the terminal
                        if not got:
                            break
                        terminal += got
                    self.assertEqual(proc.wait(timeout=30), 0)
                    if proc.stdout:
                        proc.stdout.close()
                finally:
                    os.close(master)
                    if slave is not None:
                        os.close(slave)
                self.assertEqual(b"rows a second" in terminal, not rows_on_terminal, terminal)
                self.assertIn(HEADER.encode(), terminal if rows_on_terminal else rows)


def images(raw):
    return sixel_decode.find_images(raw)


def decoded_image(body):
    """A sixel frame as VGA colour indices (the frame is white on black: registers 0 and 15)."""
    registers, palette = sixel_decode.decode(body)
    lookup = np.zeros(max(palette) + 1, dtype=np.uint8)
    for register, rgb in palette.items():
        lookup[register] = 15 if sum(rgb) > 150 else 0
    return lookup[registers]


def png_indices(path):
    with open(path, "rb") as f:
        rows, _ = png_decode.decode(f.read())
    return np.array(rows, dtype=np.uint8)


class FramesTest(unittest.TestCase):
    def test_frames_follow_a_pipe_and_the_last_is_the_newest_span(self):
        n, band = 1024, "0:2000"
        first = tone_stream(14000, seed=3)[:14000]
        t = np.arange(14000) / float(RATE)
        second = np.clip(np.round(128 + 100 * np.sin(2 * np.pi * 1700.0 * t)), 0, 255)
        second = second.astype(np.uint8).tobytes()
        read_end, write_end = os.pipe()
        try:
            # 107x38 cells of 646x498 pixels: the frame fits at 1:1 with a row below it.
            with PtyRun(["--live", "-n", str(n), "-b", band, "-"], cols=107, rows=38,
                        pixels=(646, 498), da1_reply=DA1_SIXEL, stdin=read_end) as run:
                os.close(read_end)
                read_end = None
                os.write(write_end, first)
                run.read_until(lambda raw: len(images(raw)) >= 1, timeout=20)
                shown = len(images(run.raw))
                os.write(write_end, second)
                run.read_until(lambda raw: len(images(raw)) > shown, timeout=20)
                # The stream stops but stays open: the last frame is of its newest span, the
                # stream's end (frames keep the stream's pace, so they may take a while).
                run.read_until(lambda raw: b"  at 1.70 s" in raw[images(raw)[-1][1]:],
                               timeout=20)
                run.settle(quiet=0.5)
                with tempfile.TemporaryDirectory() as tmp:
                    path = os.path.join(tmp, "stream.u8")
                    with open(path, "wb") as f:
                        f.write(first + second)
                    png = os.path.join(tmp, "last.png")
                    summary = subprocess.run(
                        [BIN, "-n", str(n), "-b", band, "-o", str(len(first + second) - n),
                         "--png", png, path], check=True, capture_output=True, timeout=30)
                    expected = png_indices(png)
                    pairs = dict(l.split(": ", 1) for l in summary.stdout.decode().splitlines())
                last = decoded_image(images(run.raw)[-1][2])
                self.assertEqual(last.shape, (480, 640))
                differ = np.argwhere(last != expected)
                self.assertEqual(len(differ), 0, f"{len(differ)} pixels differ")
                self.assertEqual(run.proc.poll(), None)  # still following the open stream
                # The line below it: that span's estimate and bin, and the stream's time.
                after = run.raw[images(run.raw)[-1][1]:].decode()
                self.assertRegex(after, re.escape(f"{pairs['estimate']} (bin {pairs['bin']})  ")
                                 + r"-?\d+\.\d dB  at 1\.70 s")

                # A resize while the stream is still shows that frame again, fitted.
                shown = len(images(run.raw))
                run.resize(80, 24, (480, 312))
                run.read_until(lambda raw: len(images(raw)) > shown, timeout=20)
                run.settle(quiet=0.3)
                self.assertLess(decoded_image(images(run.raw)[-1][2]).shape[1], 640)

                run.interrupt()
                self.assertEqual(run.wait(), 255)
                self.assertEqual(run.settings_now(), run.settings_before)
                self.assertTrue(run.raw.endswith(b"\x1b[?25h"), run.raw[-20:])
        finally:
            for fd in (read_end, write_end):
                if fd is not None:
                    os.close(fd)

    def test_a_stream_faster_than_real_time_plays_at_its_own_pace(self):
        # The README's example: sox writes its seconds of sweep at once, far faster than they
        # last; the frames follow them for about their length, as they follow a file.
        seconds = 3
        sox = subprocess.Popen(["sox", "-n", "-t", "raw", "-r", "16482.897", "-e", "unsigned",
                                "-b", "8", "-c", "1", "-", "synth", str(seconds), "sine",
                                "300-3000"], stdout=subprocess.PIPE)
        try:
            started = time.monotonic()
            with PtyRun(["--live", "-"], stdin=sox.stdout, da1_reply=DA1_SIXEL) as run:
                self.assertEqual(run.wait(timeout=60), 0)
                lasted = time.monotonic() - started
                # The time of each frame's newest byte, in the line below it.
                times = [float(t) for t in re.findall(rb"at (\d+\.\d\d) s", run.raw)]
        finally:
            sox.stdout.close()
            sox.wait()
        self.assertGreaterEqual(lasted, 0.6 * seconds)
        self.assertEqual(times, sorted(times))
        self.assertGreaterEqual(len(set(times)), 10, times)
        self.assertGreaterEqual(max(times), seconds - 0.1)

    def test_the_break_ends_a_paced_stream_at_once(self):
        sox = subprocess.Popen(["sox", "-n", "-t", "raw", "-r", "16482.897", "-e", "unsigned",
                                "-b", "8", "-c", "1", "-", "synth", "60", "sine", "440"],
                               stdout=subprocess.PIPE)
        try:
            with PtyRun(["--live", "-"], stdin=sox.stdout, da1_reply=DA1_SIXEL) as run:
                run.read_until(b"  Ctrl+C: end", timeout=20)  # the line below a frame
                run.interrupt()
                self.assertEqual(run.wait(timeout=10), 255)
                self.assertEqual(run.settings_now(), run.settings_before)
        finally:
            sox.stdout.close()
            sox.kill()
            sox.wait()

    def test_a_stream_that_ends_ends_the_run_with_its_track(self):
        # Frames on the terminal and the rows in a track file beside them.
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "stream.u8")
            stream = tone_stream(6000)
            with open(path, "wb") as f:
                f.write(stream)
            track = os.path.join(tmp, "track.csv")
            with open(path, "rb") as source:
                with PtyRun(["--live", "-n", "1024", "--track", track, "-"],
                            da1_reply=DA1_SIXEL, stdin=source) as run:
                    self.assertEqual(run.wait(), 0)
                    self.assertEqual(run.settings_now(), run.settings_before)
                    self.assertTrue(images(run.raw))
            _, rows, _ = live(["-n", "1024"], stream)
            with open(track, "rb") as f:
                self.assertEqual(f.read(), rows)


if __name__ == "__main__":
    unittest.main()
