# SPDX-License-Identifier: MIT
"""The fitted frame as the tests expect it, from the frame oracle's 1:1 frame: the any-pixel
reduction (with numpy's own block maximum), and braille cells read back as dots."""

import numpy as np

WIDTH, HEIGHT = 640, 480


def reduce(frame, width, height):
    """The any-pixel rule: reduced (y, x) takes the highest index of rows
    [y*480//height, (y+1)*480//height) and columns [x*640//width, (x+1)*640//width)."""
    rows = [y * HEIGHT // height for y in range(height)]
    cols = [x * WIDTH // width for x in range(width)]
    return np.maximum.reduceat(np.maximum.reduceat(frame, rows, axis=0), cols, axis=1)


def without_texts(frame, texts):
    """The frame with each text's 8x8 cells cleared: what is reduced before the texts are
    written again at full size (or as characters)."""
    bare = frame.copy()
    for x, y, text in texts:
        bare[max(y, 0):max(y + 8, 0), max(x, 0):max(x + 8 * len(text), 0)] = 0
    return bare


# Unicode's numbering of a braille cell's dots, by (row, column).
_DOT_BIT = [[0x01, 0x08], [0x02, 0x10], [0x04, 0x20], [0x40, 0x80]]


def braille_dots(ch):
    """The 4x2 dots of a braille character, or None for any other character."""
    code = ord(ch) - 0x2800
    if not 0 <= code < 0x100:
        return None
    return np.array([[1 if code & bit else 0 for bit in row] for row in _DOT_BIT], dtype=np.uint8)
