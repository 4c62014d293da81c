# SPDX-License-Identifier: MIT
"""--jobs: a file's windows spread over worker processes give the bytes of one process, the
rows of a whole track and the spectrogram's PNG, raw and sound files alike; the value checks;
a failed write, the break and SIGTERM end a run of many as they end a run of one, no worker
left behind."""

import os
import signal
import subprocess
import tempfile
import time
import unittest

import numpy as np

from png_decode import decode_rgb
from specan_harness import BIN

RATE = 4096 / 0.2485
# Long enough for several reads of 65536 samples a worker at 7 workers.
SECONDS = 120


def run(*args, timeout=60):
    return subprocess.run([BIN, *args], capture_output=True, timeout=timeout)


def stat_fields(pid):
    """State, parent, ... of a process, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None


def running(pid):
    fields = stat_fields(pid)
    return fields is not None and fields[0] != "Z"


def still_running(pids, within=10):
    """The pids among pids still running after at most within seconds."""
    deadline = time.monotonic() + within
    left = pids
    while left and time.monotonic() < deadline:
        time.sleep(0.02)
        left = [p for p in pids if running(p)]
    return left


def children(pid):
    """The processes whose parent is pid, not yet ended."""
    found = []
    for entry in os.listdir("/proc"):
        fields = stat_fields(entry) if entry.isdigit() else None
        if fields is not None and int(fields[1]) == pid and fields[0] != "Z":
            found.append(int(entry))
    return found


class Files(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        # Tones that change every few seconds, a sweep and noise: windows of every kind of peak.
        count = int(SECONDS * RATE)
        t = np.arange(count) / RATE
        segment = (t // 3.7).astype(int)
        hz = np.where(segment % 5 == 4, 200 + 300 * np.fmod(t, 3.7), 110.0 * (1 + segment % 23))
        phase = 2 * np.pi * np.cumsum(hz) / RATE
        noise = np.random.default_rng(1).normal(0, 0.03, count)
        cls.raw = os.path.join(d, "long.u8")
        np.clip(np.rint(128 + 127 * (0.5 * np.sin(phase) + noise)), 0, 255).astype(
            np.uint8).tofile(cls.raw)
        cls.flac = os.path.join(d, "long.flac")
        cls.wav = os.path.join(d, "long.wav")
        for path in (cls.flac, cls.wav):
            subprocess.run(["sox", "-D", "-t", "raw", "-e", "unsigned", "-b", "8", "-c", "1",
                            "-r", "16482.897384", cls.raw, "-b", "16", "-c", "2", path,
                            "rate", "44100"], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def track(self, path, jobs, *options):
        out = os.path.join(self.dir.name, f"track-{jobs}.csv")
        result = run("--live", "--jobs", str(jobs), "--track", out, *options, path)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out, "rb") as f:
            return f.read()

    def test_a_whole_track_of_many_jobs_is_that_of_one(self):
        cases = [
            ("raw", self.raw, ["-n", "4096", "--hop", "1000"]),
            ("raw, the music's columns", self.raw,
             ["-n", "2048", "--hop", "777", "--peaks", "3", "--notes"]),
            ("FLAC", self.flac, ["-n", "4096", "--hop", "1024"]),
            ("WAV at 44.1 kHz", self.wav, ["-n", "1024", "--hop", "300", "--window", "hann"]),
        ]
        for what, path, options in cases:
            with self.subTest(what):
                one = self.track(path, 1, *options)
                rows = one.count(b"\n") - 1
                hop = int(options[options.index("--hop") + 1])
                # Many reads of 65536 samples for each of the 7 workers.
                self.assertGreater(rows * hop, 7 * 4 * 65536)
                for jobs in (4, 7):
                    self.assertEqual(self.track(path, jobs, *options), one, f"--jobs {jobs}")

    def test_a_sound_file_decoded_ahead_gives_the_rows_and_warnings_of_one_thread(self):
        # A long file decodes in a thread of its own; through a pipe it decodes in the reading
        # one: the same rows, and the warnings once, at the same point of the sound.
        d = self.dir.name
        with open(self.flac, "rb") as f:
            whole = f.read()
        cut = os.path.join(d, "cut.flac")
        with open(cut, "wb") as f:
            f.write(whole[:len(whole) * 6 // 10])
        damaged = os.path.join(d, "damaged.flac")
        junk = np.random.default_rng(2).integers(0, 256, 20000, dtype=np.uint8).tobytes()
        at = len(whole) * 4 // 10
        with open(damaged, "wb") as f:
            f.write(whole[:at] + junk + whole[at + len(junk):])
        # A short run of zeros late in the file: the blocks before it decode on helper threads.
        zeroed = os.path.join(d, "zeroed.flac")
        at = len(whole) * 3 // 4
        with open(zeroed, "wb") as f:
            f.write(whole[:at] + bytes(300) + whole[at + 300:])
        cancel = os.path.join(d, "cancel.flac")
        subprocess.run(["sox", self.flac, cancel, "remix", "1", "2v-1"], check=True,
                       capture_output=True)
        damage = "is damaged or cut: it decodes up to "
        cases = [
            ("cut", cut, [], [damage]),
            ("damaged", damaged, [], [damage]),
            ("zeroed", zeroed, [], [damage]),
            # The powers weighed as read: the input's in the thread, the output's after it.
            ("damaged, resampled to 1000 Hz", damaged, ["--rate", "1000"],
             [damage, "removed more of its power than it kept"]),
            ("channels that cancel", cancel, [], ["cancel when mixed"]),
            ("one channel of them", cancel, ["--channel", "2"], []),
        ]
        options = ["-n", "1024", "--hop", "512"]
        for what, path, more, warnings in cases:
            with self.subTest(what):
                made = []
                for jobs in (1, 7):
                    result = run("--live", "--jobs", str(jobs), *options, *more, path)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    made.append(result)
                with open(path, "rb") as f:
                    piped = subprocess.run([BIN, "--live", *options, *more, "-"], stdin=f,
                                           capture_output=True, timeout=60)
                self.assertEqual(piped.returncode, 0, piped.stderr)
                self.assertGreater(made[0].stdout.count(b"\n"), 50)
                self.assertEqual(made[1].stdout, made[0].stdout)
                self.assertEqual(made[1].stderr, made[0].stderr)
                self.assertEqual(piped.stdout, made[0].stdout)
                told = made[0].stderr.decode().splitlines()
                self.assertEqual(len(told), len(warnings), told)
                for line, words in zip(told, warnings):
                    self.assertIn(words, line)
                    # Well after the first seconds, which decode in the reading thread.
                    if words == damage:
                        seconds = float(line.split(damage)[1].split(" s;")[0])
                        self.assertGreater(seconds, 30)
                        self.assertLess(seconds, 100)
                # A pipe's length is not known: its end is no cut.
                if what != "cut":
                    self.assertEqual(piped.stderr.decode().replace(" - ", f" {path} "),
                                     made[0].stderr.decode())

    def test_the_spectrogram_of_many_jobs_is_that_of_one(self):
        # Columns of about ten windows, each split among jobs; with its track, of the FLAC.
        for what, path, track in (("raw", self.raw, False), ("FLAC", self.flac, True)):
            with self.subTest(what):
                made = []
                for jobs in (1, 4):
                    png = os.path.join(self.dir.name, f"picture-{jobs}.png")
                    rows = os.path.join(self.dir.name, f"picture-{jobs}.csv")
                    result = run("--spectrogram", png, "--jobs", str(jobs), "-n", "2048",
                                 "--hop", "700", "--width", "300", "--height", "200",
                                 *(["--track", rows] if track else []), path)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(png, "rb") as f:
                        made.append(f.read())
                    if track:
                        with open(rows, "rb") as f:
                            made.append(f.read())
                half = len(made) // 2
                self.assertEqual(made[:half], made[half:])

    def test_a_picture_of_odd_size_is_one_valid_png_at_every_count_of_jobs(self):
        # Rows cut into compressed pieces that the threads share unevenly (36 rows a piece of
        # 817, the last shorter); a column a pixel wide where the windows are fewer.
        for width, height, scale in ((1001, 777, "log"), (4001, 33, "lin"), (17, 4001, "log")):
            with self.subTest(width=width, height=height, scale=scale):
                made = []
                for jobs in (1, 3, 4):
                    png = os.path.join(self.dir.name, f"odd-{jobs}.png")
                    result = run("--spectrogram", png, "--jobs", str(jobs), "-n", "2048",
                                 "--hop", "700", "--width", str(width), "--height", str(height),
                                 "--scale", scale, self.raw)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(png, "rb") as f:
                        made.append(f.read())
                self.assertEqual(made[1:], made[:1] * 2)
                # Every chunk's CRC, the zlib stream's checksum and its length.
                pixels = decode_rgb(made[0])
                self.assertEqual(pixels.shape, (height + 40, width + 184, 3))
                # Levels of the map in the plot, not black alone.
                plot = pixels[12:12 + height, 80:80 + width]
                self.assertGreater(len(np.unique(plot.reshape(-1, 3), axis=0)), 20)

    def test_a_failed_write_ends_a_run_of_many_as_one(self):
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                result = run("--live", "--jobs", jobs, "--track", "/dev/full", self.raw)
                self.assertEqual(result.returncode, 73)
                self.assertEqual(result.stderr,
                                 b"specan: cannot write /dev/full: No space left on device\n")

    def blocked_run(self, jobs, path=None):
        """A run whose rows go to a FIFO read only once: it waits at a write with its workers
        started. The run, and the FIFO open for reading."""
        fifo = os.path.join(self.dir.name, "rows.fifo")
        if os.path.exists(fifo):
            os.unlink(fifo)
        os.mkfifo(fifo)
        process = subprocess.Popen([BIN, "--live", "--jobs", str(jobs), "--track", fifo,
                                    path or self.raw], stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        reader = os.open(fifo, os.O_RDONLY)
        self.addCleanup(os.close, reader)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        self.assertTrue(os.read(reader, 100).startswith(b"start,"))
        return process, reader

    def test_the_windows_go_to_the_workers_asked_for(self):
        for jobs, workers in ((1, 0), (3, 3)):
            with self.subTest(jobs=jobs):
                process, reader = self.blocked_run(jobs)
                deadline = time.monotonic() + 10
                while len(children(process.pid)) < workers and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertEqual(len(children(process.pid)), workers)
                while os.read(reader, 65536):
                    pass
                self.assertEqual(process.wait(30), 0)

    def test_the_break_and_sigterm_end_a_run_of_many_with_its_workers(self):
        # The FLAC's with its decoding thread running.
        for sig, group, status, path in ((signal.SIGINT, True, 255, self.raw),
                                         (signal.SIGTERM, False, -15, self.raw),
                                         (signal.SIGINT, True, 255, self.flac),
                                         (signal.SIGTERM, False, -15, self.flac)):
            with self.subTest(signal=sig.name, file=os.path.basename(path)):
                process, _ = self.blocked_run(4, path)
                deadline = time.monotonic() + 10
                while len(children(process.pid)) < 4 and time.monotonic() < deadline:
                    time.sleep(0.02)
                workers = children(process.pid)
                self.assertEqual(len(workers), 4)
                if group:
                    os.killpg(process.pid, sig)
                else:
                    os.kill(process.pid, sig)
                self.assertEqual(process.wait(10), status)
                self.assertEqual(still_running(workers), [])


class Values(unittest.TestCase):
    def test_values_that_are_no_count_above_0(self):
        for value in ("0", "-1", "x", "", "2.5"):
            with self.subTest(value=value):
                result = run("--live", "--jobs", value, "/dev/null")
                self.assertEqual(result.returncode, 2)
                self.assertIn(f"the value '{value}' of --jobs is not a count above 0".encode(),
                              result.stderr)

    def test_jobs_need_the_windows_of_live_or_a_picture_or_files(self):
        # The dialog has neither; one file takes one process, as without --jobs.
        result = run("--jobs", "2")
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"option --jobs needs --live", result.stderr)
        alone = [(r.returncode, r.stdout, r.stderr) for r in (run("--jobs", "2", "/dev/null"),
                                                               run("/dev/null"))]
        self.assertEqual(alone[0], alone[1])


if __name__ == "__main__":
    unittest.main()
