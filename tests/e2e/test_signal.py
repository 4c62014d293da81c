# SPDX-License-Identifier: MIT
"""Signal input end to end: the real binary through plain pipes, with no controlling terminal
(a new session), so that the dialog is read from standard input; and on a pseudo-terminal,
where the samples come from elsewhere: a FIFO, a pipe, a device, the terminal itself."""

import os
import signal
import subprocess
import sys
import tempfile
import termios
import unittest

from specan_harness import PipeRun, PtyRun, ROOT, run_pipes

EXAMPLE = os.path.join("examples", "tones.u8")
ANSWERS = "4096\n1\n0\nN\n0\n2000\n"
FIRST = b"Number of Samples (4096,2048,1024)? "
FILE_PROMPT = b"Enter name of file to read: "
TIME_LINE = b"FFT Process Time = "
# Generous: a wait that never ends is the fault looked for, not a slow one.
END_TIMEOUT = 5.0


def run_pass(file_name):
    """One pass of the README's settings, naming file_name, run from the source tree."""
    return run_pipes(ANSWERS + file_name + "\n", timeout=60)


class SignalInput(unittest.TestCase):
    def test_example_pass_reaches_the_process_time(self):
        status, out, _ = run_pass(EXAMPLE)
        out = out.decode()
        self.assertIn(f"Enter name of file to read: {EXAMPLE}\n", out)
        self.assertIn("FFT Process Time = ", out)
        self.assertNotIn("Runtime error", out)
        self.assertEqual(status, 0, out)

    def test_missing_file_ends_at_the_name_check(self):
        status, out, _ = run_pass("examples/no-such-file.u8")
        out = out.decode()
        self.assertTrue(out.endswith("Enter name of file to read: examples/no-such-file.u8\n"
                                     "Runtime error 002 at OpenDataFile.\n"), out)
        self.assertEqual(status, 2)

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

    def test_an_endless_device_named_as_the_file_is_analysed(self):
        # Only the buffer's worth is read: the pass ends, and the end of input at the key wait
        # ends the run normally.
        for device in ("/dev/zero", "/dev/urandom"):
            with self.subTest(device=device):
                status, out, _ = run_pass(device)
                self.assertIn(TIME_LINE, out)
                self.assertEqual(status, 0, out[-300:])

    def test_a_long_multibyte_name_is_opened_whole(self):
        # 70 characters of two bytes: 140 bytes, more than 126 single bytes; no file has a
        # shorter name.
        name = "\u00e9" * 70
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(ROOT, EXAMPLE), "rb") as example:
                with open(os.path.join(tmp, name), "wb") as f:
                    f.write(example.read())
            status, out, _ = run_pipes(ANSWERS + name + "\n", cwd=tmp)
        self.assertIn(FILE_PROMPT + name.encode() + b"\n", out)
        self.assertIn(TIME_LINE, out)
        self.assertEqual(status, 0, out[-300:])


class StandardInputAfterTheDialog(unittest.TestCase):
    def test_samples_after_the_answers_are_those_of_the_file(self):
        # Through pipes the samples of an empty name follow the answers on standard input. The
        # line end of the name, whichever kind, is no sample: the bins written (--csv) are those
        # of the same pass naming the file.
        with open(os.path.join(ROOT, EXAMPLE), "rb") as f:
            samples = f.read()
        with tempfile.TemporaryDirectory() as tmp:
            named = os.path.join(tmp, "named.csv")
            status, _, _ = run_pipes(ANSWERS + EXAMPLE + "\n", ["--csv", named])
            self.assertEqual(status, 0)
            with open(named, "rb") as f:
                expected = f.read()
            for end in ("\n", "\r", "\r\n"):
                with self.subTest(line_end=repr(end)):
                    piped = os.path.join(tmp, "piped.csv")
                    keys = (ANSWERS + "\n").replace("\n", end).encode() + samples
                    status, _, _ = run_pipes(keys, ["--csv", piped])
                    self.assertEqual(status, 0)
                    with open(piped, "rb") as f:
                        self.assertTrue(f.read() == expected, "other bins than the file's")


class FifoAsSampleSource(unittest.TestCase):
    def test_the_pass_goes_on_once_the_writer_has_written_or_gone(self):
        with open(os.path.join(ROOT, EXAMPLE), "rb") as f:
            samples = f.read()
        # How the writer comes to the FIFO once the program waits for it: all at once and
        # gone at once, with nothing at all, or in two parts while it stays.
        for name, parts in (("at once", [samples]), ("empty", []),
                            ("in parts", [samples[:1000], samples[1000:]])):
            with self.subTest(writer=name), tempfile.TemporaryDirectory() as tmp:
                fifo = os.path.join(tmp, "samples.fifo")
                os.mkfifo(fifo)
                with PipeRun() as run:
                    run.type(ANSWERS + fifo + "\n")
                    run.read_until(FILE_PROMPT + fifo.encode() + b"\n")
                    run.wait_state("S")
                    writer = os.open(fifo, os.O_WRONLY)
                    for part in parts:
                        os.write(writer, part)
                        if len(parts) > 1:
                            run.wait_state("S")
                    os.close(writer)
                    run.read_until(TIME_LINE)
                    run.proc.stdin.close()
                    self.assertEqual(run.wait(), 0)


class BreakWhileTheSourceWaits(unittest.TestCase):
    """Each wait for the sample source ends at the break key: "^C", status 255, the terminal
    as it was. The break comes once the program has taken the name and blocks."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.fifo = os.path.join(self.tmp.name, "samples.fifo")
        os.mkfifo(self.fifo)

    def silent_pipe(self):
        """The read end of a pipe whose writer stays open and writes nothing."""
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, write_end)
        self.addCleanup(os.close, read_end)
        return read_end

    def endless_device(self):
        zero = open("/dev/zero", "rb")
        self.addCleanup(zero.close)
        return zero

    def test_on_a_terminal(self):
        rows = [
            # name, standard input, file name, states of the blocked program
            ("FIFO without a writer", None, lambda: self.fifo, "S"),
            ("silent pipe", self.silent_pipe, lambda: "", "S"),
            ("the terminal itself", None, lambda: "", "S"),
        ]
        for name, stdin, file_name, states in rows:
            with self.subTest(source=name):
                with PtyRun(stdin=stdin() if stdin else None) as run:
                    run.read_until(FIRST)
                    run.type(ANSWERS.replace("\n", "\r"))
                    run.answer(FILE_PROMPT, file_name())
                    run.read_until(FILE_PROMPT + file_name().encode() + b"\r\n")
                    run.wait_state(states)
                    run.interrupt()
                    self.assertEqual(run.wait(timeout=END_TIMEOUT), 255)
                    # While the terminal reads the samples itself it echoes the interrupt
                    # character as it stands (ETX), which terminals do not show.
                    shown = run.raw.replace(b"\x03", b"")
                    self.assertTrue(shown.endswith(b"\r\n^C\r\n"), run.raw[-100:])
                    self.assertEqual(run.settings_now(), run.settings_before)

    def test_an_endless_device_gives_its_pass_and_the_break_still_ends_it(self):
        # On a terminal standard input holds only samples: a pass takes what it needs of an
        # endless device and leaves the rest, so there is no wait, and the break at the key
        # wait ends the run as ever.
        with PtyRun(stdin=self.endless_device()) as run:
            run.read_until(FIRST)
            run.type(ANSWERS.replace("\n", "\r"))
            run.answer(FILE_PROMPT, "")
            run.read_until(TIME_LINE)
            run.wait_state("S")
            run.interrupt()
            self.assertEqual(run.wait(timeout=END_TIMEOUT), 255)
            self.assertTrue(run.raw.endswith(b"^C\r\n"), run.raw[-100:])
            self.assertEqual(run.settings_now(), run.settings_before)

    def test_through_pipes(self):
        # No terminal: the dialog comes through standard input, the break by kill -INT.
        for name, file_name in (("FIFO without a writer", self.fifo), ("silent pipe", "")):
            with self.subTest(source=name):
                with PipeRun() as run:
                    run.type(ANSWERS + file_name + "\n")
                    run.read_until(FILE_PROMPT + file_name.encode() + b"\n")
                    run.wait_state("S")
                    run.proc.send_signal(signal.SIGINT)
                    self.assertEqual(run.wait(timeout=END_TIMEOUT), 255)
                    self.assertTrue(run.raw.endswith(b"\n^C\n"), run.raw[-100:])


class TheTerminalAsSampleSource(unittest.TestCase):
    def test_read_as_the_terminal_reads_until_ctrl_d_then_raw_again(self):
        with PtyRun() as run:
            run.read_until(FIRST)
            run.type(ANSWERS.replace("\n", "\r"))
            run.answer(FILE_PROMPT, "")
            run.read_until(FILE_PROMPT + b"\r\n")
            run.wait_state("S")
            lflag = run.settings_now()[3]
            self.assertTrue(lflag & termios.ICANON and lflag & termios.ECHO,
                            "the terminal edits and echoes the sample lines itself")
            start = len(run.raw)
            run.type(b"\x80\x80\r")
            run.read_until(lambda raw: b"\x80\x80\r\n" in raw[start:])  # the terminal's echo
            run.type(b"\x04")  # Ctrl+D at the start of a line: the end of the samples
            run.read_until(TIME_LINE)
            # Raw input again: one key ends the key wait and starts the next answer.
            self.assertFalse(run.settings_now()[3] & termios.ICANON)
            end = len(run.raw)
            run.type("2")
            run.read_until(lambda raw: FIRST + b"2" in raw[end:])
            self.assertIsNone(run.proc.poll())


if __name__ == "__main__":
    unittest.main()
