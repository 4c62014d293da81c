# SPDX-License-Identifier: MIT
"""Text art end to end: the real binary on a pseudo-terminal that lists no sixel in its device
attributes, announces no inline image protocol (TERM=xterm) and has no display, read through
pyte's screen and compared with the frame oracle reduced to the art's grid of braille dots."""

import os
import re
import signal
import unittest

import numpy as np

import frame_fit_oracle
from specan_harness import DA1_NO_SIXEL, ROOT, PtyRun, example_caption, oracle_frame

LINES = ["4096", "1", "0", "N", "0", "2000", "examples/tones.u8"]
ANSWERS = "".join(line + "\r" for line in LINES)
PROMPT = b"Number of Samples (4096,2048,1024)? "
DONE = b"FFT Process Time = "
ART_END = b"\x1b[0m"  # the art's last bytes
LIVE_KEYS = b"Ctrl+C: end"  # the end of a live frame's caption
# (terminal, the art's grid: 4:3 in dots of 2x4 a cell above the last row, where the label
# stands in it: its 1:1 place (600, 460) scaled to the grid)
SIZES = [((80, 24), (61, 23), (57, 22)), ((120, 40), (104, 39), (97, 37))]


def art_shown(cols, start=0):
    """The art has come, and after it the caption fitted to the terminal's width."""
    def shown(raw):
        after = raw[start:].split(DONE)[-1]
        return ART_END in after and after.endswith(example_caption(cols).encode())
    return shown


class TextArt(unittest.TestCase):
    def check_art(self, run, frame, texts, grid, label_at):
        """The screen holds the art of the grid: braille cells whose dots are the frame (its
        texts left out) reduced to 2x4 dots a cell, and the label as text at its place."""
        cols, rows = grid
        lines = run.lines()
        label = texts[-1][2]
        col, row = label_at
        self.assertEqual(lines[row][col:col + len(label)], label, "\n".join(lines))
        bare = frame_fit_oracle.without_texts(frame, texts)
        expected = frame_fit_oracle.reduce(bare, 2 * cols, 4 * rows) != 0
        shown = np.zeros_like(expected)
        for r in range(rows):
            for c in range(cols):
                if r == row and col <= c < col + len(label):
                    continue
                ch = run.screen.buffer[r][c].data
                dots = frame_fit_oracle.braille_dots(ch)
                self.assertIsNotNone(dots, f"cell {r},{c} holds {ch!r}")
                shown[4 * r:4 * r + 4, 2 * c:2 * c + 2] = dots
        differ = np.argwhere(shown != expected)
        self.assertEqual(len(differ), 0, f"dots differ at (y, x) {differ[:5].tolist()}")
        self.assertTrue(expected.any())
        # Nothing beside the art; on the row below it the caption, fitted to the terminal's width,
        # and nothing further down.
        self.assertEqual(lines[rows], example_caption(run.screen.columns).rstrip())
        for r in range(rows + 1, len(lines)):
            self.assertEqual(lines[r], "", r)
        for r in range(rows):
            self.assertEqual(len(lines[r]), cols, r)

    def test_art_fits_the_terminal_with_every_dot_of_the_frame_and_the_label_as_text(self):
        frame, texts = oracle_frame(LINES, with_texts=True)
        for (cols, rows), grid, label_at in SIZES:
            with self.subTest(terminal=f"{cols}x{rows}"), \
                    PtyRun(cols=cols, rows=rows, da1_reply=DA1_NO_SIXEL,
                           env={"TERM": "xterm"}) as run:
                run.read_until(PROMPT)
                run.type(ANSWERS)
                run.read_until(art_shown(cols), timeout=30)
                self.check_art(run, frame, texts, grid, label_at)
                self.assertNotIn("FFT Process Time", "\n".join(run.lines()))
                # white on black (pyte names the bright white of SGR 97 "white")
                self.assertEqual(run.screen.buffer[0][0].fg, "white")
                self.assertEqual(run.screen.buffer[0][0].bg, "black")

                # The next key clears the art: the next prompt stands alone.
                run.type("4")
                run.read_until(lambda raw: raw.count(PROMPT) == 2 and raw.endswith(b"4"))
                lines = run.lines()
                self.assertEqual(lines[0], PROMPT.decode() + "4")
                self.assertEqual([l for l in lines[1:] if l], [])

    def test_a_resize_at_the_key_wait_shows_the_art_again_at_the_new_size(self):
        frame, texts = oracle_frame(LINES, with_texts=True)
        (cols, rows), _, _ = SIZES[1]
        (new_cols, new_rows), grid, label_at = SIZES[0]
        with PtyRun(cols=cols, rows=rows, da1_reply=DA1_NO_SIXEL, env={"TERM": "xterm"}) as run:
            run.read_until(PROMPT)
            run.type(ANSWERS)
            run.read_until(art_shown(cols), timeout=30)
            shown = len(run.raw)
            run.resize(new_cols, new_rows)
            run.read_until(art_shown(new_cols, shown))
            self.assertIn(b"\x1b[3J", run.raw[shown:])
            self.check_art(run, frame, texts, grid, label_at)

    def test_memory_stays_flat_over_many_passes(self):
        # Buffers are allocated once: resident memory does not grow from pass to pass (a
        # renderer that grew by 3 kB a pass would add 800 kB here).
        def resident_kb(pid):
            with open(f"/proc/{pid}/status") as f:
                return next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
        readings = {}
        with PtyRun(cols=120, rows=40, da1_reply=DA1_NO_SIXEL, env={"TERM": "xterm"}) as run:
            run.read_until(PROMPT)
            for n in range(300):
                start = len(run.raw)
                run.type(ANSWERS)
                run.read_until(lambda raw: ART_END in raw[start:], timeout=30)
                if n in (30, 299):
                    readings[n] = resident_kb(run.proc.pid)
                run.raw = run.raw[-200:]  # the test's own memory, not the program's
                start = len(run.raw)
                run.type("\x7f")  # ends the key wait; erased again at the next prompt
                run.read_until(lambda raw: PROMPT in raw[start:])
        self.assertLess(readings[299] - readings[30], 256, readings)

    def test_the_line_below_the_art_ends_with_a_line_end_however_the_run_ends(self):
        # A stream that keeps coming until the test ends it: the end of the stream, the
        # break, SIGTERM. After the last caption, a line end before anything else is seen, so
        # the shell's prompt does not join it. The terminal is wide enough for the whole caption.
        with open(os.path.join(ROOT, "examples", "tones.u8"), "rb") as f:
            tones = f.read()
        for way, ending, status in (("end of stream", b"", 0), ("break", b"^C", 255),
                                    ("SIGTERM", b"", -signal.SIGTERM)):
            with self.subTest(way=way):
                read_end, write_end = os.pipe()
                # 120 columns: the whole caption, the name and the settings too.
                with open(read_end, "rb") as stdin, PtyRun(
                        ["--live", "-"], cols=120, rows=24, da1_reply=DA1_NO_SIXEL,
                        stdin=stdin, env={"TERM": "xterm"}) as run:
                    os.write(write_end, tones[:8192])
                    run.read_until(lambda raw: raw.endswith(LIVE_KEYS), timeout=30)
                    if way == "end of stream":
                        os.close(write_end)
                    elif way == "break":
                        run.interrupt()
                    else:
                        run.proc.send_signal(signal.SIGTERM)
                    self.assertEqual(run.wait(timeout=30), status)
                    if way != "end of stream":
                        os.close(write_end)
                    # A frame may have begun after the caption read above (the stream is
                    # paced): whatever was written last, the run's output ends the line.
                    shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", run.raw)
                    self.assertTrue(shown.endswith(ending + b"\r\n"), shown[-200:])

    def test_a_live_caption_at_80_columns_keeps_its_keys(self):
        # The name and the settings are left out for the view and the keys, whole.
        with open(os.path.join(ROOT, "examples", "tones.u8"), "rb") as f:
            tones = f.read()
        read_end, write_end = os.pipe()
        with open(read_end, "rb") as stdin, PtyRun(
                ["--live", "-"], cols=80, rows=24, da1_reply=DA1_NO_SIXEL, stdin=stdin,
                env={"TERM": "xterm"}) as run:
            os.write(write_end, tones[:8192])
            run.read_until(lambda raw: raw.endswith(LIVE_KEYS), timeout=30)
            os.close(write_end)
            self.assertEqual(run.wait(timeout=30), 0)
            caption = [line for line in run.lines() if line.endswith(LIVE_KEYS.decode())]
            self.assertTrue(caption, run.lines())
            self.assertRegex(caption[-1], r"^438\.63 Hz \(bin 109\)  -10\.1 dB  at \d+\.\d\d s"
                             r"   view frame, v: spectrum  Ctrl\+C: end$")


if __name__ == "__main__":
    unittest.main()
