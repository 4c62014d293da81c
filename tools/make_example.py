#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the example recording examples/tones.u8: 28001 unsigned 8-bit samples (128 is the
zero level) at 4096 samples per 0.2485 s, a few tones with harmonics and a little noise.

The strongest component makes exactly 109 cycles in every 4096 samples, so with 4096 samples,
DataSkips 1 and the normal kind it falls on bin 109 (109 / 0.2485 s = 438.6 Hz), whatever the
offset. Deterministic: a fixed seed and only the standard library.

Usage: python3 tools/make_example.py [OUTPUT]   (default: examples/tones.u8 in the tree)
"""

import math
import os
import random
import sys

LENGTH = 28001
BLOCK = 4096  # samples per 0.2485 s
SEED = 4096

# (cycles per 4096 samples, amplitude in sample steps, phase in turns)
COMPONENTS = [
    (109.0, 40.0, 0.00),      # 438.6 Hz, the strongest: exactly on bin 109
    (218.0, 16.0, 0.25),      # its second harmonic, 877.3 Hz
    (327.0, 7.0, 0.60),       # its third harmonic, 1315.9 Hz
    (61.5, 20.0, 0.10),       # 247.5 Hz, between two bins
    (123.0, 8.0, 0.35),       # its second harmonic, 495.0 Hz
    (770.35, 10.0, 0.80),     # 3100 Hz, above the 0..2000 Hz band of the README's pass
]
NOISE = 4.0  # triangular noise of at most this many steps either way


def samples():
    rng = random.Random(SEED)
    out = bytearray()
    for n in range(LENGTH):
        value = 128.0
        for cycles, amplitude, phase in COMPONENTS:
            value += amplitude * math.sin(2.0 * math.pi * (cycles * n / BLOCK + phase))
        value += NOISE * (rng.random() + rng.random() - 1.0)
        byte = math.floor(value + 0.5)
        if not 0 <= byte <= 255:
            raise ValueError(f"sample {n} clips: {value}")
        out.append(byte)
    return bytes(out)


def main(argv):
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    path = argv[1] if len(argv) > 1 else os.path.join(root, "examples", "tones.u8")
    with open(path, "wb") as f:
        f.write(samples())


if __name__ == "__main__":
    main(sys.argv)
