# SPDX-License-Identifier: MIT
"""Text art end to end: the real binary on a pseudo-terminal that lists no sixel in its device
attributes, announces no inline image protocol (TERM=xterm) and has no display, read through
pyte's screen."""

import unittest

from specan_harness import DA1_NO_SIXEL, WITH_CHAFA, PtyRun

ANSWERS = "4096\r1\r0\rN\r0\r2000\rexamples/tones.u8\r"
PROMPT = b"Number of Samples (4096,2048,1024)? "
DONE = b"FFT Process Time = "
BRAILLE = range(0x2800, 0x2900)


def braille_cells(lines):
    """(row, column) of every braille symbol on the screen."""
    return [(r, c) for r, line in enumerate(lines) for c, ch in enumerate(line)
            if ord(ch) in BRAILLE]


@unittest.skipUnless(WITH_CHAFA, "built without chafa (SPECAN_WITH_CHAFA=OFF): no text art")
class TextArt(unittest.TestCase):
    def test_pass_shows_braille_that_fits_and_the_next_pass_clears_it(self):
        # (terminal, art): 4:3 in braille dots of 2x4 per cell above the last row
        for cols, rows, art_cols, art_rows in [(100, 40, 98, 37), (80, 24, 61, 23)]:
            with self.subTest(terminal=f"{cols}x{rows}"), \
                    PtyRun(cols=cols, rows=rows, da1_reply=DA1_NO_SIXEL,
                           env={"TERM": "xterm"}) as run:
                run.read_until(PROMPT)
                run.type(ANSWERS)
                run.read_until(DONE, timeout=30)
                run.read_until(lambda raw: any(ord(ch) in BRAILLE for ch in
                                               raw.split(DONE)[-1].decode(errors="ignore")))
                run.settle()
                lines = run.lines()
                cells = braille_cells(lines)
                self.assertEqual(len(cells), art_cols * art_rows, "\n".join(lines))
                self.assertEqual({r for r, _ in cells}, set(range(art_rows)))
                self.assertEqual({c for _, c in cells}, set(range(art_cols)))
                # the frame draws something: some cells hold dots
                self.assertTrue(any(lines[r][c] != "\u2800" for r, c in cells))
                # the dialog was cleared away
                self.assertNotIn("FFT Process Time", "\n".join(lines))

                run.type("4")
                run.read_until(lambda raw: raw.count(PROMPT) == 2)
                run.settle()
                lines = run.lines()
                self.assertEqual(braille_cells(lines), [])
                self.assertEqual(lines[0], PROMPT.decode() + "4")


if __name__ == "__main__":
    unittest.main()
