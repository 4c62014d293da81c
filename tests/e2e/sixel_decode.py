# SPDX-License-Identifier: MIT
"""A small sixel decoder for the tests: enough of the format to read back an image as
terminals draw it (raster attributes, RGB colour registers, repeats, graphics CR and NL)."""

import re

import numpy as np

UNPAINTED = -1

_DCS = re.compile(rb"\x1bP([0-9;]*)q(.*?)\x1b\\", re.S)
_NUMBER = re.compile(rb"[0-9]*")


class SixelError(ValueError):
    pass


def find_images(data):
    """The sixel images (DCS ... q ... ST) in a byte stream, as (start, end, body) tuples."""
    return [(m.start(), m.end(), m.group(2)) for m in _DCS.finditer(data)]


def _params(body, at):
    """Parameters Pn;Pn;... from position at: (list of ints, position after them)."""
    values = []
    while True:
        m = _NUMBER.match(body, at)
        values.append(int(m.group()) if m.group() else 0)
        at = m.end()
        if at < len(body) and body[at:at + 1] == b";":
            at += 1
            continue
        return values, at


def decode(body):
    """Decodes a sixel body (what stands between 'q' and ESC \\).

    Returns (registers, palette): registers[y, x] is the colour register painted at each
    pixel (UNPAINTED where none was), palette maps a register to its (r, g, b) in percent.
    The size is the one given by the raster attributes."""
    at = 0
    width = height = None
    if body[:1] == b'"':
        (_, _, width, height), at = _params(body, 1)
    if not width or not height:
        raise SixelError("no raster attributes with the image size")
    image = np.full((height, width), UNPAINTED, dtype=np.int16)
    palette = {}
    register = 0
    x = y = 0
    while at < len(body):
        ch = body[at]
        if ch == ord("#"):
            values, at = _params(body, at + 1)
            register = values[0]
            if len(values) > 1:
                if len(values) != 5 or values[1] != 2:
                    raise SixelError(f"colour definition {values} is not RGB")
                palette[register] = tuple(values[2:])
        elif ch == ord("!"):
            (count,), at = _params(body, at + 1)
            if at >= len(body) or not 0x3F <= body[at] <= 0x7E:
                raise SixelError("repeat without a sixel")
            _paint(image, x, y, count, body[at] - 0x3F, register)
            x += count
            at += 1
        elif 0x3F <= ch <= 0x7E:
            _paint(image, x, y, 1, ch - 0x3F, register)
            x += 1
            at += 1
        elif ch == ord("$"):
            x = 0
            at += 1
        elif ch == ord("-"):
            x = 0
            y += 6
            at += 1
        elif ch in b"\r\n":
            at += 1
        else:
            raise SixelError(f"unexpected byte {ch:#x} at {at}")
    return image, palette


def _paint(image, x, y, count, bits, register):
    height, width = image.shape
    if x + count > width:
        raise SixelError(f"sixels past the right edge ({x + count} > {width})")
    for bit in range(6):
        if bits & (1 << bit):
            if y + bit >= height:
                raise SixelError(f"sixel below the bottom edge ({y + bit})")
            image[y + bit, x:x + count] = register
