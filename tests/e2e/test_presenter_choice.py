# SPDX-License-Identifier: MIT
"""Which presenter shows the frame, over the conditions that decide it: a terminal or not,
its device-attributes reply, the inline protocol its environment announces, a display. Each
row runs one real pass on the example and looks at what follows the process-time line. The
window itself (a display with a server) is tested in test_window."""

import unittest

from specan_harness import DA1_NO_SIXEL, DA1_SIXEL, WITH_CHAFA, PtyRun, run_pipes

ANSWERS = "4096\r1\r0\rN\r0\r2000\rexamples/tones.u8\r"
PROMPT = b"Number of Samples (4096,2048,1024)? "
DONE = b"FFT Process Time = "


def kind_of(frame):
    """The presenter that wrote these bytes after the pass's last text."""
    if b"\x1bP" in frame and b"q" in frame:
        return "sixel"
    if b"\x1b_G" in frame:
        return "kitty"
    if b"\x1b]1337;File=" in frame:
        return "iterm2"
    if any(0x2800 <= ord(ch) < 0x2900 for ch in frame.decode(errors="ignore")):
        return "text art"
    return "none"


class PresenterChoice(unittest.TestCase):
    def test_first_presenter_that_serves(self):
        # A display variable naming no server: the window does not open, and the choice
        # falls through to the next presenter without a message.
        no_server = ":4999"
        rows = [
            # (reply to ESC [ c, environment, expected)
            (DA1_SIXEL, {"TERM": "xterm"}, "sixel"),
            (DA1_SIXEL, {"TERM": "xterm-kitty"}, "sixel"),
            (DA1_NO_SIXEL, {"TERM": "xterm-kitty"}, "kitty"),
            (DA1_NO_SIXEL, {"TERM": "xterm", "TERM_PROGRAM": "iTerm.app"}, "iterm2"),
            (DA1_NO_SIXEL, {"TERM": "xterm"}, "text art"),
            (None, {"TERM": "xterm"}, "text art"),  # a terminal that never answers
            (DA1_NO_SIXEL, {"TERM": "xterm", "DISPLAY": no_server}, "text art"),
        ]
        for reply, env, expected in rows:
            if not WITH_CHAFA and expected in ("kitty", "iterm2"):
                expected = "text art"  # inline images are chafa's; text art is our own
            with self.subTest(reply=reply, env=env), \
                    PtyRun(da1_reply=reply, env=env) as run:
                run.read_until(PROMPT)
                run.type(ANSWERS)
                run.read_until(DONE, timeout=30)
                # Every terminal shows the frame somehow (text art at least); one that never
                # answers costs the reply's time limit first.
                run.read_until(lambda raw: kind_of(raw.split(DONE, 1)[1]) != "none", 20)
                self.assertEqual(kind_of(run.raw.split(DONE, 1)[1]), expected)
                self.assertLessEqual(run.da1_queries, 1)
                run.interrupt()
                self.assertEqual(run.wait(), 255)
                self.assertEqual(run.proc.stderr.read(), b"")

        # Not a terminal: off-screen, whatever the environment says.
        for env in [{"TERM": "xterm-kitty"}, {"DISPLAY": no_server}]:
            with self.subTest(pipe=env):
                status, out, err = run_pipes(ANSWERS.replace("\r", "\n"), env=env)
                self.assertEqual((status, err), (0, b""))
                self.assertNotIn(b"\x1b", out)
                self.assertEqual(kind_of(out.split(DONE, 1)[1]), "none")


if __name__ == "__main__":
    unittest.main()
