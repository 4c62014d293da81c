# SPDX-License-Identifier: MIT
"""The peak track of a raw stream with numpy, the job specan --live does for its rows: sliding
windows of N bytes every HOP bytes, centred, rfft, the strongest bin of the band (bins 1 to
N/2, as specan's default band), its frequency, and a CSV row a window on standard output.

usage: numpy_track.py FILE [N [HOP]]"""

import sys

import numpy as np

RATE = 4096 / 0.2485


def main():
    path = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 4096
    hop = int(sys.argv[3]) if len(sys.argv) > 3 else n // 4
    data = np.fromfile(path, dtype=np.uint8)
    windows = np.lib.stride_tricks.sliding_window_view(data, n)[::hop]
    span = n / RATE
    out = sys.stdout
    out.write("start,seconds,bin,peak_hz,magnitude\n")
    for first in range(0, len(windows), 1024):
        block = (windows[first:first + 1024].astype(np.float32) - 128) / 128
        magnitude = np.abs(np.fft.rfft(block, axis=1))[:, 1:n // 2 + 1] * (2 / n)
        peak = np.argmax(magnitude, axis=1)
        rows = [f"{s},{s / RATE:.4f},{b + 1},{round((b + 1) / span)},{m:.9g}\n"
                for s, b, m in zip(range((first) * hop, (first + len(block)) * hop, hop),
                                   peak.tolist(),
                                   magnitude[np.arange(len(block)), peak].tolist())]
        out.write("".join(rows))


if __name__ == "__main__":
    main()
