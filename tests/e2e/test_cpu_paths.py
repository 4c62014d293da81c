# SPDX-License-Identifier: MIT
"""SPECAN_CPU limits the vector code of the computation; whichever path runs, a pass gives the
same summary, the same band's numbers and the same screen, byte for byte. (Which path a name
takes is the unit tests' part: CpuPath.*.)"""

import os
import tempfile
import unittest

from specan_harness import run_pipes

EXAMPLE = "examples/tones.u8"
# (samples, skips, offset, squared, band in hertz): the vector conditioning and the tiled
# magnitudes at DataSkips 1, the scalar ones elsewhere, and a band past the transform's range.
CASES = [
    (4096, 1, 0, False, "0:2000"),
    (2048, 3, 777, True, "0:8000"),
    (1024, 2, 100, False, "300:30000"),
]


def one_pass(case, cpu, folder):
    n, skips, offset, squared, band = case
    csv = os.path.join(folder, "band.csv")
    png = os.path.join(folder, "screen.png")
    args = ["-n", str(n), "-d", str(skips), "-o", str(offset), "-b", band]
    if squared:
        args.append("-s")
    env = {} if cpu is None else {"SPECAN_CPU": cpu}
    status, out, err = run_pipes(b"", args + ["--csv", csv, "--png", png, EXAMPLE], env=env)
    assert status == 0, (case, cpu, status, err)
    with open(csv, "rb") as f_csv, open(png, "rb") as f_png:
        return out, f_csv.read(), f_png.read()


class CpuPaths(unittest.TestCase):
    def test_every_path_gives_the_same_results(self):
        saved = os.environ.pop("SPECAN_CPU", None)
        try:
            with tempfile.TemporaryDirectory() as tmp:
                for case in CASES:
                    default = one_pass(case, None, tmp)
                    self.assertIn(b"peak: ", default[0])
                    for cpu in ("portable", "avx2", "avx2-fma", "avx512", "no-such-path"):
                        with self.subTest(case=case, cpu=cpu):
                            out, csv, png = one_pass(case, cpu, tmp)
                            self.assertEqual(out, default[0])
                            self.assertEqual(csv, default[1])
                            self.assertEqual(png, default[2])
        finally:
            if saved is not None:
                os.environ["SPECAN_CPU"] = saved


if __name__ == "__main__":
    unittest.main()
