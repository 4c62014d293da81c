# SPDX-License-Identifier: MIT
"""The results screen end to end: shown as one sixel image in a terminal that lists sixel
support, decoded and compared pixel by pixel with the frame the drawing code makes for the
same pass (the oracle program runs that pass with the fake platform); not shown, and the pass
still run through to the key wait, in a terminal without sixel and in a pipe."""

import os
import unittest

import numpy as np

import sixel_decode
from specan_harness import (DA1_NO_SIXEL, DA1_QUERY, DA1_SIXEL, EXAMPLE, ROOT, PtyRun,
                            oracle_frame, run_pipes)

PROMPTS = ["Number of Samples (4096,2048,1024)? ", "DataSkips (1,2,3,4)? ",
           "Offset Samples (", "Normal or Squared FFT (N/S)? ", "Min FFT Freq? ",
           "Max FFT Freq? ", "Enter name of file to read: "]
TEXT_MODE = b"\x1b[?25h\x1b[H\x1b[2J"
BEFORE_IMAGE = b"\x1b[H\x1b[2J\x1b[?25l"
# The VGA palette, as the percentages a sixel colour register holds.
VGA = [(0x00, 0x00, 0x00), (0x00, 0x00, 0xaa), (0x00, 0xaa, 0x00), (0x00, 0xaa, 0xaa),
       (0xaa, 0x00, 0x00), (0xaa, 0x00, 0xaa), (0xaa, 0x55, 0x00), (0xaa, 0xaa, 0xaa),
       (0x55, 0x55, 0x55), (0x55, 0x55, 0xff), (0x55, 0xff, 0x55), (0x55, 0xff, 0xff),
       (0xff, 0x55, 0x55), (0xff, 0x55, 0xff), (0xff, 0xff, 0x55), (0xff, 0xff, 0xff)]


def example_file():
    """The example recording, relative to the source tree (its name is whatever is there)."""
    names = sorted(n for n in os.listdir(EXAMPLE) if not n.endswith(".md"))
    if not names:
        raise unittest.SkipTest("no example recording in examples/")
    return os.path.relpath(os.path.join(EXAMPLE, names[0]), ROOT)


def answers():
    return ["4096", "1", "0", "N", "0", "2000", example_file()]


def vga_index(rgb_percent):
    """The VGA colour nearest to a register's colour (sixel colours are percentages)."""
    def distance(i):
        return sum((100 * c / 255 - p) ** 2 for c, p in zip(VGA[i], rgb_percent))
    best = min(range(16), key=distance)
    assert distance(best) <= 3, f"{rgb_percent} is no VGA colour"
    return best


def decoded_frame(body):
    registers, palette = sixel_decode.decode(body)
    assert registers.shape == (480, 640), registers.shape
    assert (registers != sixel_decode.UNPAINTED).all(), "pixels left unpainted"
    lookup = np.zeros(max(palette) + 1, dtype=np.uint8)
    for register, rgb in palette.items():
        lookup[register] = vga_index(rgb)
    assert set(np.unique(registers)) <= set(palette), "a register used but not defined"
    return lookup[registers]


def run_pass(run, lines):
    for prompt, text in zip(PROMPTS, lines):
        run.answer(prompt, text)


def has_image(raw):
    return bool(sixel_decode.find_images(raw))


class SixelTerminal(unittest.TestCase):
    def test_a_pass_sends_one_image_equal_to_the_surface_and_the_next_key_clears_it(self):
        lines = answers()
        expected = oracle_frame(lines)
        self.assertGreater(int((expected == 15).sum()), 4096, "the oracle frame is blank")
        with PtyRun(da1_reply=DA1_SIXEL) as run:
            run_pass(run, lines)
            run.read_until(has_image, timeout=20)
            run.settle()
            images = sixel_decode.find_images(run.raw)
            self.assertEqual(len(images), 1)
            start, end, body = images[0]
            self.assertTrue(run.raw[:start].endswith(BEFORE_IMAGE), run.raw[start - 40:start])
            self.assertEqual(run.raw[end:], b"", "written after the image")
            frame = decoded_frame(body)
            differ = np.argwhere(frame != expected)
            self.assertEqual(len(differ), 0, f"{len(differ)} pixels differ, first (y, x) "
                             f"{differ[:5].tolist()}")

            # The next key ends the wait: text mode (cursor shown, image cleared), and the key
            # is the first of the next answer.
            run.type("4")
            run.read_until(lambda raw: raw[end:].count(PROMPTS[0].encode()) == 1)
            self.assertTrue(run.raw[end:].startswith(TEXT_MODE), run.raw[end:end + 40])
            run.read_until(PROMPTS[0].encode() + b"4")

            # The second pass shows its image with the presenter chosen at the first start-up.
            run.type("096\r")
            run_pass(run, lines[1:])
            run.read_until(lambda raw: len(sixel_decode.find_images(raw)) == 2, timeout=20)
            self.assertEqual(run.da1_queries, 1)
            self.assertEqual(run.raw.count(DA1_QUERY), 1)
            second = decoded_frame(sixel_decode.find_images(run.raw)[1][2])
            self.assertTrue((second == expected).all())

    def test_keys_typed_while_the_reply_is_awaited_go_to_the_next_prompt(self):
        lines = answers()
        with PtyRun(da1_reply=None) as run:
            run_pass(run, lines)
            run.read_until(DA1_QUERY, timeout=20)
            # A key typed just before the terminal's reply arrives.
            run.type(b"1" + DA1_SIXEL)
            run.read_until(has_image)
            # The key was pending at the key wait, so the next pass starts at once and reads it.
            end = sixel_decode.find_images(run.raw)[0][1]
            run.read_until(lambda raw: PROMPTS[0].encode() + b"1" in raw[end:])
            run.type("024\r")
            run.read_until(lambda raw: PROMPTS[1].encode() in raw[end:])
            self.assertIn(PROMPTS[0].rstrip() + " 1024", "\n".join(run.lines()))


class NoImage(unittest.TestCase):
    def test_a_terminal_without_sixel_runs_the_pass_to_the_key_wait_with_no_image(self):
        for reply in (DA1_NO_SIXEL, None):
            with self.subTest(reply=reply), PtyRun(da1_reply=reply) as run:
                run_pass(run, answers())
                run.read_until(b"FFT Process Time = ", timeout=20)
                run.read_until(DA1_QUERY)
                run.settle(quiet=0.6)  # past the reply's time limit, at the key wait
                run.type("2")
                run.read_until(PROMPTS[0].encode() + b"2")  # the first pass answered 4096
                self.assertEqual(run.da1_queries, 1)
                self.assertNotIn(b"\x1bP", run.raw)
                self.assertIn(PROMPTS[0] + "2", run.lines()[0])

    def test_a_pipe_runs_the_pass_to_the_key_wait_and_ends_at_the_end_of_input(self):
        status, out, err = run_pipes("".join(l + "\n" for l in answers()))
        self.assertEqual(status, 0, (out[-400:], err))
        self.assertIn(b"FFT Process Time = ", out)
        self.assertNotIn(b"\x1b", out)
        self.assertEqual(err, b"")


if __name__ == "__main__":
    unittest.main()
