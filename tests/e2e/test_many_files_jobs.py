# SPDX-License-Identifier: MIT
"""--jobs over several files: the files' passes spread over worker processes give the output
of one process byte for byte (standard output, standard error, their interleaving where they
are one file, the status, the result files), a failed or warning file included; the break,
SIGTERM and a worker's death end the run with every worker."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from specan_harness import BIN, ROOT
from test_jobs import children, still_running

EXAMPLE = os.path.join(ROOT, "examples", "tones.u8")


def sox_make(path, rate, seconds, *effects):
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", "1", "-b", "16", path, "synth",
                    str(seconds), *effects], check=True, capture_output=True)


def run(args, cwd, together=False):
    """Status, standard output and standard error (None when both went to one pipe)."""
    proc = subprocess.run([BIN, *args], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT if together else subprocess.PIPE,
                          stdin=subprocess.DEVNULL, cwd=cwd, timeout=120)
    return proc.returncode, proc.stdout, proc.stderr


def results(cwd):
    found = {}
    for entry in sorted(os.listdir(cwd)):
        with open(os.path.join(cwd, entry), "rb") as f:
            found[entry] = f.read()
        os.unlink(os.path.join(cwd, entry))
    return found


class ManyFilesInJobs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="specan-many-jobs-")
        f = cls.folder
        for i, hz in enumerate((440, 1000, 2500, 3300)):
            sox_make(f"{f}/tone{i}.wav", 44100 if i % 2 == 0 else 48000, 1.5, "sine", str(hz))
        sox_make(f"{f}/chord.flac", 44100, 2, "sine", "660", "sine", "1320")
        sox_make(f"{f}/sweep.flac", 22050, 2, "sine", "200-3000")
        shutil.copy(EXAMPLE, f"{f}/tones.u8")
        with open(f"{f}/noise.u8", "wb") as out:
            out.write(os.urandom(40000))
        with open(f"{f}/broken.wav", "wb") as out:
            out.write(b"RIFF\x24\x10\x00\x00WAVEjunk" + bytes(range(256)) * 20)
        # Raw samples that are text: a warning on standard error.
        cls.text = os.path.join(f, "n" * (110 - len(f)) + ".txt")
        with open(cls.text, "w") as out:
            out.write("a line of text\n" * 3000)
        names = ["tone0.wav", "tones.u8", "chord.flac", "missing.wav", "tone1.wav", "TEXT",
                 "noise.u8", "broken.wav", "tone2.wav", "sweep.flac", "tone3.wav", "tones.u8"]
        cls.files = [cls.text if n == "TEXT" else os.path.join(f, n) for n in names]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_many_jobs_give_the_output_of_one(self):
        cases = [
            ["--summary", "csv"],
            [],
            ["--png", "%f-%d.png", "-b", "0:3000"],
            ["--summary", "csv", "--csv", "%d.csv", "--notes", "--peaks", "3", "-n", "1024"],
            ["-n", "2048", "-d", "2", "-s", "--start", "0.2"],
        ]
        for options in cases:
            for together in (False, True):
                with self.subTest(options=options, together=together), \
                        tempfile.TemporaryDirectory() as cwd:
                    one = run(["--jobs", "1", *options, *self.files], cwd, together)
                    one_files = results(cwd)
                    self.assertEqual(one[0], 2)  # the missing file's, the first to fail
                    self.assertIn(b"looks like text", one[1 if together else 2])
                    for jobs in ("4", None):
                        many = run([*(["--jobs", jobs] if jobs else []), *options,
                                    *self.files], cwd, together)
                        self.assertEqual(many, one, jobs)
                        self.assertEqual(results(cwd), one_files, jobs)

    def test_the_first_failure_is_the_status(self):
        """The status is the first failed file's in the files' order, whichever worker ends
        first; all passing is 0."""
        f = self.folder
        for names, status in ((["tone0.wav", "broken.wav", "missing.wav"], 65),
                              (["tone0.wav", "missing.wav", "broken.wav"], 2),
                              (["tone0.wav", "tones.u8", "chord.flac"], 0)):
            with self.subTest(names=names), tempfile.TemporaryDirectory() as cwd:
                paths = [os.path.join(f, n) for n in names]
                one = run(["--jobs", "1", "--summary", "csv", *paths], cwd)
                self.assertEqual(one[0], status)
                self.assertEqual(run(["--jobs", "3", "--summary", "csv", *paths], cwd), one)

    def test_d_is_the_files_place_after_a_file_that_failed_before_its_pass(self):
        """Raw samples have no rate of their own: --rate native fails that file before its
        pass; the next file is still number 2, in one process and in many."""
        f = self.folder
        paths = [os.path.join(f, n) for n in ("tones.u8", "tone0.wav", "tone1.wav")]
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs), tempfile.TemporaryDirectory() as cwd:
                status, _, _ = run(["--jobs", jobs, "--rate", "native", "--csv", "%d.csv",
                                    *paths], cwd)
                self.assertEqual(status, 2)
                self.assertEqual(sorted(os.listdir(cwd)), ["2.csv", "3.csv"])

    def blocked_run(self, fifo):
        """A run of many files, one of them a FIFO that no one writes: its worker waits there,
        the others have taken the rest. The run and its workers."""
        files = [os.path.join(self.folder, n) for n in ("tone0.wav", "tones.u8")]
        process = subprocess.Popen([BIN, "--jobs", "4", "--summary", "csv", files[0], fifo,
                                    *files * 3], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        self.addCleanup(process.stdout.close)
        # The header and the first file's row: the run has come to the FIFO's file.
        self.assertTrue(process.stdout.readline().startswith(b"file,"))
        self.assertTrue(process.stdout.readline().startswith(files[0].encode()))
        deadline = time.monotonic() + 10
        while len(children(process.pid)) < 4 and time.monotonic() < deadline:
            time.sleep(0.02)
        workers = children(process.pid)
        self.assertEqual(len(workers), 4)
        return process, workers

    def test_the_break_sigterm_and_a_worker_death_end_the_run_with_its_workers(self):
        for how, status in (("break", -signal.SIGINT), ("sigterm", -signal.SIGTERM),
                            ("worker", -signal.SIGKILL)):
            with self.subTest(how=how), tempfile.TemporaryDirectory() as cwd:
                fifo = os.path.join(cwd, "waits.u8")
                os.mkfifo(fifo)
                process, workers = self.blocked_run(fifo)
                if how == "break":
                    os.killpg(process.pid, signal.SIGINT)
                elif how == "sigterm":
                    os.kill(process.pid, signal.SIGTERM)
                else:
                    # The worker that waits at the FIFO: the one not sleeping in a read of
                    # the slots' pipe cannot be told apart, so every worker dies alike.
                    for w in workers:
                        os.kill(w, signal.SIGKILL)
                self.assertEqual(process.wait(10), status)
                # Nothing after the FIFO's file went out.
                self.assertEqual(process.stdout.read(), b"")
                self.assertEqual(still_running(workers), [])
                # No worker's temporary left behind.
                self.assertEqual(sorted(os.listdir(cwd)), ["waits.u8"])


if __name__ == "__main__":
    unittest.main()
