# SPDX-License-Identifier: MIT
"""The peak track of a stream with numpy, the job specan --live does for its rows: sliding
windows of N samples every HOP samples, centred, rfft, the strongest bin of the band (bins 1 to
N/2, as specan's default band), its frequency, and a CSV row a window on standard output.

A raw file is unsigned 8-bit samples at the system's rate, a byte b counting as (b - 128) / 128.
A sound file (one that soundfile reads) is decoded to float32, its channels averaged, and
resampled to the system's rate by scipy's polyphase filter; a sample x counts as x, the scale
of the raw bytes (specan counts 128 x where it counts b - 128).

usage: numpy_track.py FILE [N [HOP]]"""

import fractions
import sys

import numpy as np

RATE = 4096 / 0.2485
RAW_SUFFIXES = (".u8", ".raw")


def sound_samples(path):
    """The sound file's samples, mixed and at the system's rate, or None for a raw file."""
    if path.lower().endswith(RAW_SUFFIXES):
        return None
    import soundfile
    try:
        info = soundfile.info(path)
    except RuntimeError:
        return None
    import scipy.signal
    # The mono mix filled a block at a time: the whole stereo hour never in memory at once.
    mono = np.empty(info.frames, dtype=np.float32)
    at = 0
    for block in soundfile.blocks(path, blocksize=1 << 20, dtype="float32", always_2d=True):
        mono[at:at + len(block)] = block.mean(axis=1, dtype=np.float32)
        at += len(block)
    mono = mono[:at]
    # 4096 / 0.2485 Hz from 44.1 kHz is 81920/219177 exactly.
    ratio = fractions.Fraction(40960000, 2485 * info.samplerate)
    return scipy.signal.resample_poly(mono, ratio.numerator, ratio.denominator)


def main():
    path = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 4096
    hop = int(sys.argv[3]) if len(sys.argv) > 3 else n // 4
    sound = sound_samples(path)
    if sound is None:
        data = np.fromfile(path, dtype=np.uint8)
        scale = lambda w: (w.astype(np.float32) - 128) / 128
    else:
        data = sound
        scale = lambda w: w.astype(np.float32)
    windows = np.lib.stride_tricks.sliding_window_view(data, n)[::hop]
    span = n / RATE
    out = sys.stdout
    out.write("start,seconds,bin,peak_hz,magnitude\n")
    for first in range(0, len(windows), 1024):
        block = scale(windows[first:first + 1024])
        magnitude = np.abs(np.fft.rfft(block, axis=1))[:, 1:n // 2 + 1] * (2 / n)
        peak = np.argmax(magnitude, axis=1)
        rows = [f"{s},{s / RATE:.4f},{b + 1},{round((b + 1) / span)},{m:.9g}\n"
                for s, b, m in zip(range((first) * hop, (first + len(block)) * hop, hop),
                                   peak.tolist(),
                                   magnitude[np.arange(len(block)), peak].tolist())]
        out.write("".join(rows))


if __name__ == "__main__":
    main()
