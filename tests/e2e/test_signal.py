# SPDX-License-Identifier: MIT
"""Signal input end to end: the real binary through plain pipes, with no controlling terminal
(a new session), so that the dialog is read from standard input."""

import os
import subprocess
import sys
import tempfile
import unittest

BIN = os.environ.get("SPECAN_BIN", "specan")
ROOT = os.environ.get("SPECAN_ROOT", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLE = os.path.join("examples", "tones.u8")


def run_pass(file_name):
    """One pass of the README's settings, naming file_name, run from the source tree."""
    answers = f"4096\n1\n0\nN\n0\n2000\n{file_name}\n"
    # No window either: the frame stays off-screen.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return subprocess.run([BIN], input=answers.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=ROOT, start_new_session=True, env=env,
                          timeout=60)


class SignalInput(unittest.TestCase):
    def test_example_pass_reaches_the_process_time(self):
        done = run_pass(EXAMPLE)
        out = done.stdout.decode()
        self.assertIn(f"Enter name of file to read: {EXAMPLE}\n", out)
        self.assertIn("FFT Process Time = ", out)
        self.assertNotIn("Runtime error", out)
        self.assertEqual(done.returncode, 0, out)

    def test_missing_file_ends_at_the_name_check(self):
        done = run_pass("examples/no-such-file.u8")
        out = done.stdout.decode()
        self.assertTrue(out.endswith("Enter name of file to read: examples/no-such-file.u8\n"
                                     "Runtime error 002 at OpenDataFile.\n"), out)
        self.assertEqual(done.returncode, 2)

    def test_committed_example_is_what_the_generator_makes(self):
        with tempfile.TemporaryDirectory() as tmp:
            made = os.path.join(tmp, "tones.u8")
            subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_example.py"), made],
                           check=True, timeout=120)
            with open(made, "rb") as f:
                generated = f.read()
        with open(os.path.join(ROOT, EXAMPLE), "rb") as f:
            committed = f.read()
        self.assertEqual(len(committed), 28001)
        self.assertTrue(generated == committed, "examples/tones.u8 differs from the generator's")


if __name__ == "__main__":
    unittest.main()
