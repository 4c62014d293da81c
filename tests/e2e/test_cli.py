# SPDX-License-Identifier: MIT
import unittest

from specan_harness import run_pipes


class CommandLine(unittest.TestCase):
    def test_help_version_and_unknown_arguments(self):
        status, out, err = run_pipes(b"", ["--help"])
        self.assertEqual((status, err), (0, b""))
        self.assertTrue(out.startswith(b"usage: specan"))
        status, out, _ = run_pipes(b"", ["--version"])
        self.assertEqual(status, 0)
        self.assertRegex(out, rb"^specan \d+\.\d+\.\d+\n$")
        status, out, err = run_pipes(b"", ["--fast"])
        self.assertEqual((status, out), (2, b""))
        self.assertEqual(err, b"usage: specan [--help | --version]\n")


if __name__ == "__main__":
    unittest.main()
