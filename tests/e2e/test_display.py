# SPDX-License-Identifier: MIT
"""The results screen end to end: shown as one sixel image in a terminal that lists sixel
support, at 1:1 where it fits and reduced to fit where it does not, decoded and compared pixel
by pixel with the frame the drawing code makes for the same pass (the oracle program runs that
pass with the fake platform); text art in a terminal without sixel; not shown, and the pass
still run through to the key wait, in a pipe."""

import base64
import os
import re
import unittest

import numpy as np

import frame_fit_oracle
import sixel_decode
from specan_harness import (DA1_NO_SIXEL, DA1_QUERY, DA1_SIXEL, EXAMPLE, ROOT, WITH_CHAFA,
                            PtyRun, example_caption, oracle_frame, run_pipes)

PROMPTS = ["Number of Samples (4096,2048,1024)? ", "DataSkips (1,2,3,4)? ",
           "Offset Samples (", "Normal or Squared FFT (N/S)? ", "Min FFT Freq? ",
           "Max FFT Freq? ", "Enter name of file to read: "]
TEXT_MODE = b"\x1b[?25h\x1b[H\x1b[2J"
BEFORE_IMAGE = b"\x1b[H\x1b[2J\x1b[?25l"
ERASE_SCROLLBACK = b"\x1b[3J"
ART_END = b"\x1b[0m"  # the last bytes of text art
# Terminals (cells, pixels as TIOCGWINSZ reports them, and the reply to the queries that
# precede the device attributes when it reports none) and the image each must get, with the
# peak label's top-left corner in it: the largest 4:3 size that leaves one text row free, in
# cells of the pixels over the cells, rounded down; 640x480 at 1:1 where that fits.
SIZES = [
    ((80, 24), (480, 312), b"", (396, 297), (371, 284)),
    ((107, 37), (642, 481), b"", (624, 468), (585, 448)),
    ((107, 38), (642, 494), b"", (640, 480), (600, 460)),
    ((50, 15), (518, 334), b"", (408, 306), (382, 293)),  # mlterm's cells, 10x22
    ((107, 37), (646, 485), b"", (624, 468), (585, 448)),  # xterm's border is no cell
    ((80, 24), (0, 0), b"\x1b[4;312;480t", (396, 297), (371, 284)),  # CSI 14 t
    ((80, 24), (0, 0), b"\x1b[6;13;6t", (396, 297), (371, 284)),     # CSI 16 t
    ((80, 24), (0, 0), b"\x1b[6;13;6t\x1b[4;312;480t", (396, 297), (371, 284)),
]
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


def decoded_frame(body, size=(640, 480)):
    registers, palette = sixel_decode.decode(body)
    assert registers.shape == (size[1], size[0]), registers.shape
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
            # The image and the caption after it, whatever the reads split them into.
            run.read_until(lambda raw: has_image(raw) and
                           raw.endswith(example_caption(80).encode()), timeout=20)
            run.settle()
            images = sixel_decode.find_images(run.raw)
            self.assertEqual(len(images), 1)
            start, end, body = images[0]
            self.assertTrue(run.raw[:start].endswith(BEFORE_IMAGE), run.raw[start - 40:start])
            # After the image only the caption, on the last row (the terminal tells no pixels),
            # fitted to the terminal's width.
            self.assertEqual(run.raw[end:], b"\x1b[40;1H" + example_caption(80).encode(),
                             "written after the image")
            # (the screen's line without the blanks a cut may leave at its end)
            self.assertEqual(run.lines()[39], example_caption(80).rstrip())
            end = len(run.raw)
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


def image_after(offset):
    return lambda raw: bool(sixel_decode.find_images(raw[offset:]))


def caption_after_image(cells, pixels, size):
    """The bytes that follow the image: a move to the row right below the picture (rows of the
    pixels over the cells, rounded down) and the caption fitted to the terminal's width."""
    cols, rows = cells
    cell_height = (pixels[1] or 312) // rows  # the replies of SIZES give 480x312
    row = min(rows, -(-size[1] // cell_height) + 1)
    return b"\x1b[%d;1H" % row + example_caption(cols).encode()


def expected_image(frame, texts, size, label_at):
    """The frame without its texts reduced by the any-pixel rule, with the label's 8x8
    glyphs of the 1:1 frame at their place; at 640x480 the frame itself."""
    if size == (640, 480):
        return frame
    bare = frame_fit_oracle.without_texts(frame, texts)
    expected = frame_fit_oracle.reduce(bare, *size).copy()
    x, y, text = texts[-1]
    lx, ly = label_at
    expected[ly:ly + 8, lx:lx + 8 * len(text)] = frame[y:y + 8, x:x + 8 * len(text)]
    return expected


class FittedSixel(unittest.TestCase):
    def check_image(self, raw, start, frame, texts, cells, pixels, size, label_at):
        images = sixel_decode.find_images(raw[start:])
        self.assertEqual(len(images), 1)
        shown = decoded_frame(images[0][2], size)
        # It fits the area less one text row.
        if pixels != (0, 0):
            self.assertLessEqual(size[0], pixels[0])
            self.assertLessEqual(size[1], pixels[1] // cells[1] * (cells[1] - 1))
        x, y, text = texts[-1]
        lx, ly = label_at
        glyphs = frame[y:y + 8, x:x + 8 * len(text)]
        self.assertGreater(int((glyphs != 0).sum()), 10, "no label in the oracle frame")
        np.testing.assert_array_equal(shown[ly:ly + 8, lx:lx + 8 * len(text)], glyphs)
        differ = np.argwhere(shown != expected_image(frame, texts, size, label_at))
        self.assertEqual(len(differ), 0, f"{len(differ)} pixels differ, first (y, x) "
                         f"{differ[:5].tolist()}")

    def test_the_image_fits_every_terminal_with_the_label_at_full_size(self):
        lines = answers()
        frame, texts = oracle_frame(lines, with_texts=True)
        for cells, pixels, window_reply, size, label_at in SIZES:
            with self.subTest(cells=cells, pixels=pixels, reply=window_reply), \
                    PtyRun(cols=cells[0], rows=cells[1], pixels=pixels,
                           da1_reply=window_reply + DA1_SIXEL) as run:
                run_pass(run, lines)
                caption = caption_after_image(cells, pixels, size)
                run.read_until(lambda raw: has_image(raw) and raw.endswith(caption), timeout=20)
                self.check_image(run.raw, 0, frame, texts, cells, pixels, size, label_at)
                start, end, _ = sixel_decode.find_images(run.raw)[0]
                self.assertEqual(run.raw[end:], caption)
                self.assertLessEqual(end - start, 10 * 1024, "the image outgrew 10 KB")
                # Only the queries the pixels need were asked, once.
                self.assertEqual(b"\x1b[14t" in run.raw, pixels == (0, 0))
                self.assertEqual(run.da1_queries, 1)

    def test_a_resize_at_the_key_wait_sends_a_new_image_fitted_to_the_new_size(self):
        lines = answers()
        frame, texts = oracle_frame(lines, with_texts=True)
        first, then = SIZES[2], SIZES[0]
        with PtyRun(cols=first[0][0], rows=first[0][1], pixels=first[1],
                    da1_reply=DA1_SIXEL) as run:
            run_pass(run, lines)
            caption = caption_after_image(first[0], first[1], first[3])
            run.read_until(lambda raw: has_image(raw) and raw.endswith(caption), timeout=20)
            self.check_image(run.raw, 0, frame, texts, *first[0:2], *first[3:5])
            for cells, pixels, _, size, label_at in (then, first):
                start = len(run.raw)
                run.resize(cells[0], cells[1], pixels)
                # The image again, and the caption again below it, fitted to the new width.
                caption = caption_after_image(cells, pixels, size)
                run.read_until(lambda raw: image_after(start)(raw) and raw.endswith(caption))
                self.assertEqual(run.lines()[-1 if cells[1] == 24 else 37],
                                 example_caption(cells[0]).rstrip())
                # The scrollback, where a shrink pushes parts of the old image, is erased, and
                # the screen cleared, before the new image.
                self.assertTrue(run.raw[start:].startswith(ERASE_SCROLLBACK + BEFORE_IMAGE),
                                run.raw[start:start + 40])
                self.check_image(run.raw, start, frame, texts, cells, pixels, size, label_at)
            # The key still ends the wait.
            run.type("2")
            run.read_until(PROMPTS[0].encode() + b"2")

    def test_a_resize_while_an_answer_is_typed_leaves_the_answer_as_it_stands(self):
        lines = answers()
        (cols, rows), pixels = SIZES[2][0:2]
        with PtyRun(cols=cols, rows=rows, pixels=pixels, da1_reply=DA1_SIXEL) as run:
            run_pass(run, lines)
            run.read_until(has_image, timeout=20)
            run.type("4")  # ends the key wait; the first key of the next answer
            end = sixel_decode.find_images(run.raw)[0][1]
            run.read_until(lambda raw: PROMPTS[0].encode() + b"4" in raw[end:])
            run.type("0")
            run.read_until(lambda raw: PROMPTS[0].encode() + b"40" in raw[end:])
            start = len(run.raw)
            run.resize(80, 24, (480, 312))
            run.type("96\r")
            run.read_until(lambda raw: PROMPTS[1].encode() in raw[start:])
            # Only the echo of the keys and the next prompt: nothing redrawn, nothing erased.
            self.assertEqual(run.raw[start:], b"96\r\n" + PROMPTS[1].encode())
            self.assertIn(PROMPTS[0] + "4096", run.lines()[0])


_KITTY = re.compile(rb"\x1b_G([^;\x1b]*)(?:;([A-Za-z0-9+/=]*))?\x1b\\")


def kitty_image(raw):
    """The first kitty image in raw, complete: (its keys, an RGB array), or None."""
    keys, payload = None, b""  # each chunk is base64 of its own, padding and all
    for m in _KITTY.finditer(raw):
        control = dict(kv.split(b"=", 1) for kv in m.group(1).split(b",") if b"=" in kv)
        if keys is None:
            keys = control
        payload += base64.b64decode(m.group(2) or b"")
        if control.get(b"m", b"0") == b"0":
            width, height = int(keys[b"s"]), int(keys[b"v"])
            pixels = np.frombuffer(payload, dtype=np.uint8)
            return keys, pixels.reshape(height, width, 4)[:, :, :3]
    return None


@unittest.skipUnless(WITH_CHAFA, "built without chafa: no kitty images")
class FittedKitty(unittest.TestCase):
    def test_a_kitty_image_is_reduced_like_the_sixel_and_padded_to_whole_cells(self):
        lines = answers()
        frame, texts = oracle_frame(lines, with_texts=True)
        (cols, rows), pixels, _, size, label_at = SIZES[0]
        with PtyRun(cols=cols, rows=rows, pixels=pixels, da1_reply=DA1_NO_SIXEL,
                    env={"TERM": "xterm-kitty"}) as run:
            run_pass(run, lines)
            run.read_until(lambda raw: kitty_image(raw) is not None, timeout=20)
            keys, rgb = kitty_image(run.raw)
            # 66x23 cells of 6x13: the room above the last row, 396x299.
            self.assertEqual((keys[b"c"], keys[b"r"]), (b"66", b"23"))
            self.assertEqual(rgb.shape[:2], (299, 396))
            expected = expected_image(frame, texts, size, label_at)
            lit = (rgb == 255).all(axis=2)
            self.assertTrue(((rgb == 0) | (rgb == 255)).all(), "colours other than 0 and 15")
            np.testing.assert_array_equal(lit[:size[1], :size[0]], expected == 15)
            self.assertFalse(lit[size[1]:].any(), "the padding is not black")
            # The caption on the row below the image's 23 rows, fitted to the width.
            run.read_until(lambda raw: raw.endswith(b"\x1b[24;1H" + example_caption(80).encode()))


class NoImage(unittest.TestCase):
    def test_a_terminal_without_sixel_shows_text_art_and_the_next_key_ends_the_wait(self):
        for reply in (DA1_NO_SIXEL, None):
            with self.subTest(reply=reply), PtyRun(da1_reply=reply) as run:
                run_pass(run, answers())
                run.read_until(b"FFT Process Time = ", timeout=20)
                # The art's own last bytes: the key wait has begun.
                run.read_until(lambda raw: ART_END in raw.split(b"FFT Process Time = ")[1])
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
