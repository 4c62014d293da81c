# SPDX-License-Identifier: MIT
"""Sound files read directly: files made here by sox, decoded by specan and compared with sox's
own conversion to the samples' exact rate; files that stay raw samples; --start and --raw;
failures; how much of a long file and of standard input a pass reads."""

import ctypes
import math
import os
import random
import re
import shutil
import struct
import subprocess
import tempfile
import threading
import unittest

import numpy as np

from specan_harness import BIN, DA1_NO_SIXEL, ROOT, PtyRun, run_pipes

LOADER = os.environ.get("SPECAN_SAMPLE_LOADER",
                        os.path.join(os.path.dirname(BIN), "specan_sample_loader"))
RATE = 4096 / 0.2485  # the samples' own rate
BUFFER = 28001
# sox's conversion to the samples' own rate, without dither.
SOX_RECIPE = ["-r", "16482.8973843", "-c", "1", "-b", "8", "-e", "unsigned-integer", "-t", "raw"]
PROMPT = b"Number of Samples (4096,2048,1024)? "
WITH_FFMPEG = os.environ.get("SPECAN_WITH_FFMPEG", "ON") == "ON"


def sox_make(path, fmt, seconds, *effects):
    """sox -n ... synth: a file of fmt (sox's -r/-c/-b options) holding effects. Repeatable
    (-R): sox dithers what it writes at fewer bits, from a seed of its own each run unless
    told otherwise, and the same file every run keeps the shares compared below fixed."""
    subprocess.run(["sox", "-R", "-n", *fmt, path, "synth", str(seconds), *effects],
                   check=True, capture_output=True)


def sox_convert(path):
    """The whole recording as the samples' own bytes, by sox."""
    result = subprocess.run(["sox", "-D", path, *SOX_RECIPE, "-"], check=True,
                            capture_output=True)
    return np.frombuffer(result.stdout, np.uint8).astype(int)


def loaded(path, *options):
    """The buffer the loading step fills, as bytes (a raw file, --depth 8), and what it says
    of the source."""
    result = subprocess.run([LOADER, *options, path], capture_output=True, timeout=60)
    assert result.returncode == 0, result.stderr
    buffer = np.frombuffer(result.stdout, np.uint8).astype(int)
    assert len(buffer) == BUFFER
    return buffer, result.stderr.decode().strip()


def summary(out):
    return dict(line.split(": ", 1) for line in out.decode().splitlines())


class SndfileInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int),
                ("channels", ctypes.c_int), ("format", ctypes.c_int),
                ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


def libsndfile():
    """libsndfile through ctypes, its calls' types declared."""
    sf = ctypes.CDLL("libsndfile.so.1")
    sf.sf_open.restype = ctypes.c_void_p
    sf.sf_readf_float.restype = ctypes.c_int64
    sf.sf_readf_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    sf.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    sf.sf_close.argtypes = [ctypes.c_void_p]
    return sf


def write_mp3(path, rate, seconds, hz):
    """An MP3 of a tone, written by libsndfile (sox here has no MP3 encoder)."""
    sf, Info = libsndfile(), SndfileInfo
    info = Info(0, rate, 1, 0x230000 | 0x0082, 0, 0)  # SF_FORMAT_MPEG | MPEG_LAYER_III
    handle = sf.sf_open(path.encode(), 0x20, ctypes.byref(info))  # SFM_WRITE
    assert handle, "libsndfile cannot write MP3"
    n = int(rate * seconds)
    samples = (ctypes.c_float * n)(*[0.5 * math.sin(2 * math.pi * hz * i / rate)
                                     for i in range(n)])
    assert sf.sf_writef_float(handle, samples, n) == n
    sf.sf_close(handle)


def wav_bytes(rate, fmt_length=16):
    """A mono 16-bit WAV of 800 silent frames whose header gives rate."""
    fmt = struct.pack("<HHIIHH", 1, 1, rate, (2 * rate) & 0xFFFFFFFF, 2, 16)[:fmt_length]
    data = bytes(1600)
    body = (b"WAVEfmt " + struct.pack("<I", len(fmt)) + fmt + b"data" +
            struct.pack("<I", len(data)) + data)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def extended(x):
    """x as the big-endian 80-bit extended number of an AIFF header (x >= 0)."""
    if x == 0:
        return bytes(10)
    mantissa, exponent = math.frexp(x)
    return struct.pack(">HQ", exponent - 1 + 16383, int(mantissa * 2 ** 64))


def aiff_bytes(rate):
    """A mono 16-bit AIFF of 800 silent frames whose COMM chunk gives rate."""
    comm = struct.pack(">hIh", 1, 800, 16) + extended(rate)
    ssnd = bytes(8) + bytes(1600)
    body = (b"AIFFCOMM" + struct.pack(">I", len(comm)) + comm + b"SSND" +
            struct.pack(">I", len(ssnd)) + ssnd)
    return b"FORM" + struct.pack(">I", len(body)) + body


def ogg_page(packet, sequence, kind):
    """One Ogg page holding packet (under 255 bytes), its checksum computed."""
    header = (b"OggS" + bytes([0, kind]) + struct.pack("<qIII", 0, 1, sequence, 0) +
              bytes([1, len(packet)]))
    crc = 0
    for byte in header + packet:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
    return header[:22] + struct.pack("<I", crc) + header[26:] + packet


def write_sndfile(path, major, subtype, rate, channels, seconds, hz):
    """A file of a tone at half scale in every channel, written by libsndfile in the format
    major | subtype (sndfile.h's numbers)."""
    sf = ctypes.CDLL("libsndfile.so.1")

    class Info(ctypes.Structure):
        _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int),
                    ("channels", ctypes.c_int), ("format", ctypes.c_int),
                    ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]

    sf.sf_open.restype = ctypes.c_void_p
    sf.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    sf.sf_close.argtypes = [ctypes.c_void_p]
    info = Info(0, rate, channels, major | subtype, 0, 0)
    handle = sf.sf_open(path.encode(), 0x20, ctypes.byref(info))  # SFM_WRITE
    assert handle, f"libsndfile cannot write {path}"
    n = int(rate * seconds)
    tone = 0.5 * np.sin(2 * np.pi * hz * np.arange(n) / rate)
    frames = np.repeat(tone, channels).astype(np.float32)
    assert sf.sf_writef_float(handle, frames.ctypes.data, n) == n
    sf.sf_close(handle)


def ffmpeg_make(source, path, *options):
    """path made by ffmpeg from the sound file source."""
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", source, *options,
                    path], check=True, capture_output=True)


def write_dsf(path, seconds, hz):
    """A mono DSD64 file of a tone at half scale: a first-order sigma-delta modulator, whose
    bit n is floor(U[n]) - floor(U[n-1]) for U the running sum of (1 + x) / 2, in blocks of
    4096 bytes, least significant bit first, as Sony's DSF layout has it."""
    rate, block = 2822400, 4096
    n = int(rate * seconds)
    x = 0.5 * np.sin(2 * np.pi * hz * np.arange(n) / rate)
    level = np.floor(np.cumsum((1 + x) / 2))
    bits = np.diff(level, prepend=0).astype(np.uint8)
    padded = -(-n // (8 * block)) * block * 8
    bits = np.concatenate([bits, np.zeros(padded - n, np.uint8)])
    data = np.packbits(bits.reshape(-1, 8), axis=1, bitorder="little").tobytes()
    fmt = struct.pack("<4sQIIIIIIQI4x", b"fmt ", 52, 1, 0, 1, 1, rate, 1, n, block)
    chunk = struct.pack("<4sQ", b"data", 12 + len(data)) + data
    head = struct.pack("<4sQQQ", b"DSD ", 28, 28 + len(fmt) + len(chunk), 0)
    with open(path, "wb") as f:
        f.write(head + fmt + chunk)


def estimate(out):
    return float(summary(out)["estimate"].removesuffix(" Hz"))


class InFolder(unittest.TestCase):
    """A test with a temporary folder of its own for the files it makes."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def path(self, name):
        return os.path.join(self.tmp, name)


class Decoding(InFolder):
    def test_decoded_buffer_is_sox_conversion(self):
        # name, sox format options, effects, the summary's format, rate, channels, the share
        # of samples equal to sox's (every one within a step)
        cases = [
            ("a.wav", ["-r", "44100", "-c", "2", "-b", "16"],
             ["sine", "440", "sine", "1250", "vol", "0.7"], "WAV", 44100, 2, 0.9999),
            ("b.flac", ["-r", "96000", "-c", "2", "-b", "24"], ["sine", "1000"], "FLAC",
             96000, 2, 0.9999),
            ("c.aiff", ["-r", "8000", "-c", "1", "-b", "16"], ["sine", "300"], "AIFF", 8000, 1,
             0.9999),
            # full scale: the largest values clip at 255 as sox's do
            ("d.wav", ["-r", "48000", "-c", "1", "-b", "16"], ["sine", "700"], "WAV", 48000, 1,
             0.9999),
            ("e.ogg", ["-r", "44100", "-c", "2"], ["sine", "440"], "Ogg Vorbis", 44100, 2,
             0.999),
        ]
        for name, fmt, effects, format_name, rate, channels, equal in cases:
            with self.subTest(name):
                path = self.path(name)
                sox_make(path, fmt, 3, *effects)
                buffer, source = loaded(path, "--depth", "8")
                self.assertEqual(source.split()[-3:-1], [str(rate), str(channels)])
                self.assertTrue(source.startswith(format_name + " "), source)
                expected = sox_convert(path)[:BUFFER]
                self.assertEqual(len(expected), BUFFER)
                difference = np.abs(buffer - expected)
                self.assertLessEqual(difference.max(), 1)
                self.assertGreaterEqual(np.mean(difference == 0), equal)
                if name == "d.wav":
                    self.assertEqual((buffer.min(), buffer.max()), (0, 255))

    def test_files_without_a_container_stay_raw(self):
        rng = random.Random(20)
        headerless_au = bytes(rng.randrange(256) for _ in range(40000))
        mpeg_lookalike = b"\xff\xf3" + bytes(rng.randrange(256) for _ in range(40000))
        noise = bytes(rng.randrange(256) for _ in range(50000))
        short = b"RIF"  # shorter than any header
        # An AC-3 sync word and a frame size, but no second frame where it says; an ADTS
        # header alike; "ftyp" not at byte 4.
        ac3_lookalike = b"\x0b\x77\x00\x00\x41\x40" + bytes(rng.randrange(256)
                                                            for _ in range(40000))
        adts_lookalike = b"\xff\xf1\x50\x80\x2e\x7f\xfc" + bytes(rng.randrange(256)
                                                                    for _ in range(40000))
        with open(os.path.join(ROOT, "examples", "tones.u8"), "rb") as f:
            example = f.read()
        for name, data in [("tone.au", headerless_au), ("frames.mp3", mpeg_lookalike),
                           ("noise.snd", noise), ("short.wav", short),
                           ("sync.ac3", ac3_lookalike), ("frames.aac", adts_lookalike),
                           ("ftyp.m4a", b"ftypM4A " + noise), ("tones.u8", example)]:
            with self.subTest(name):
                path = self.path(name)
                with open(path, "wb") as f:
                    f.write(data)
                buffer, source = loaded(path)
                self.assertEqual(source, "raw")
                head = list(data[:BUFFER])
                self.assertEqual(buffer.tolist(), head + [128] * (BUFFER - len(head)))

    def test_raw_reads_a_sound_file_as_its_bytes(self):
        path = self.path("tone.wav")
        sox_make(path, ["-r", "44100", "-c", "1", "-b", "16"], 1, "sine", "440")
        with open(path, "rb") as f:
            data = f.read()
        buffer, source = loaded(path, "--raw")
        self.assertEqual(source, "raw")
        self.assertEqual(buffer.tolist(), list(data[:BUFFER]))
        # the one pass reads it as it reads raw standard input
        status, out, _ = run_pipes(b"", ["--raw", "-b", "0:2000", "--csv", self.path("one.csv"),
                                         path])
        self.assertEqual(status, 0)
        self.assertNotIn("source", summary(out))
        with open(path, "rb") as stdin:
            plain = subprocess.run([BIN, "--raw", "-b", "0:2000", "--csv", self.path("plain.csv"),
                                    "-"],
                                   stdin=stdin, capture_output=True, timeout=30)
        self.assertEqual((plain.returncode, plain.stdout), (0, out))
        with open(self.path("one.csv"), "rb") as a, open(self.path("plain.csv"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_one_pass_finds_the_tone_and_names_the_source(self):
        path = self.path("song.wav")
        sox_make(path, ["-r", "44100", "-c", "2", "-b", "16"], 6, "sine", "440")
        status, out, err = run_pipes(b"", [path])
        self.assertEqual((status, err), (0, b""))
        s = summary(out)
        self.assertEqual(s["source"], "WAV, 44100 Hz, 2 channels, 6.00 s, from 0.00 s")
        self.assertEqual(s["peak"], "439 Hz")
        self.assertAlmostEqual(float(s["estimate"].removesuffix(" Hz")), 440, delta=0.5)
        self.assertEqual(list(s)[0], "source")

    def test_closed_standard_descriptors(self):
        # A file opened on a closed descriptor's number would be taken for it: the decoder's
        # quieting of standard error would swap the sample file away.
        path, csv = self.path("song.wav"), self.path("bands.csv")
        sox_make(path, ["-r", "44100", "-c", "2", "-b", "16"], 3, "sine", "440")
        status, expected, err = run_pipes(b"", [path, "--csv", csv])
        self.assertEqual((status, err), (0, b""))
        with open(csv, "rb") as f:
            bands = f.read()
        os.remove(csv)
        cases = [  # redirections, status, summary, standard error
            ("2>&-", 0, expected, None),
            ("<&-", 0, expected, b""),
            ("<&- 2>&-", 0, expected, None),
            (">&-", 73, None, b"specan: cannot write the summary: Bad file descriptor\n"),
            ("<&- >&- 2>&-", 73, None, None),
        ]
        for redirections, want_status, want_out, want_err in cases:
            with self.subTest(redirections):
                result = subprocess.run(
                    ["/bin/sh", "-c", f'exec "$0" "$@" {redirections}', BIN, path,
                     "--csv", csv], stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
                self.assertEqual(result.returncode, want_status, result.stderr)
                if want_out is not None:
                    self.assertEqual(result.stdout, want_out)
                if want_err is not None:
                    self.assertEqual(result.stderr, want_err)
                with open(csv, "rb") as f:
                    self.assertEqual(f.read(), bands)
                os.remove(csv)

    def test_mp3_decoders_stay_quiet(self):
        good = self.path("tone.mp3")
        write_mp3(good, 44100, 3, 440)
        with open(good, "rb") as f:
            data = bytearray(f.read())
        # A damaged stretch the decoder resyncs over, saying so on its own standard error.
        for i in range(6000, 6400):
            data[i] = 0xFF if i % 7 == 0 else 0
        damaged = self.path("damaged.mp3")
        with open(damaged, "wb") as f:
            f.write(data)
        for path in (good, damaged):
            with self.subTest(os.path.basename(path)):
                status, out, err = run_pipes(b"", [path])
                self.assertEqual((status, err), (0, b""))
                s = summary(out)
                self.assertTrue(s["source"].startswith("MP3, 44100 Hz, 1 channel, "), s)
                self.assertEqual(s["peak"], "439 Hz")
        # A live run reads the decoder between its own writes to standard error: mpg123's
        # notes stay silenced as it reads, the program's warning of a whistle above the limit
        # comes through.
        whistle = self.path("whistle.mp3")
        write_mp3(whistle, 44100, 3, 10000)
        with open(whistle, "rb") as f:
            data = bytearray(f.read())
        for i in range(len(data) // 2, len(data) // 2 + 400):
            data[i] = 0xFF if i % 7 == 0 else 0
        with open(whistle, "wb") as f:
            f.write(data)
        for path, warning in [(damaged, None), (whistle, "removed more of its power")]:
            with self.subTest(os.path.basename(path), live=True):
                status, out, err = run_pipes(b"", ["--live", "--track", "-", path])
                self.assertEqual(status, 0, err)
                self.assertGreater(out.count(b"\n"), 10)
                if warning is None:
                    self.assertEqual(err, b"")
                else:
                    text = err.decode()
                    self.assertTrue(text.startswith("specan: warning: "), text)
                    self.assertIn(warning, text)
                    self.assertNotIn("Note", text)


class Containers(InFolder):
    """Every container read by libsndfile or FFmpeg gives its tone, or is refused by name."""

    def make_tone_files(self):
        """(file, the summary's format, who decodes it: sndfile, ffmpeg, or ffmpeg where
        libsndfile refuses the encoding), each of a 440 Hz tone."""
        wav = self.path("tone.wav")
        sox_make(wav, ["-r", "44100", "-c", "2", "-b", "16"], 3, "sine", "440", "vol", "0.5")
        made = []
        for name, options, format_name, library in [
                ("aac.m4a", ["-c:a", "aac"], "M4A AAC", "ffmpeg"),
                ("alac.m4a", ["-c:a", "alac"], "M4A ALAC", "ffmpeg"),
                ("aac.mp4", ["-c:a", "aac"], "MP4 AAC", "ffmpeg"),
                ("aac.mov", ["-c:a", "aac"], "MOV AAC", "ffmpeg"),
                ("opus.webm", ["-c:a", "libopus"], "WebM Opus", "ffmpeg"),
                ("vorbis.mka", ["-c:a", "libvorbis"], "Matroska Vorbis", "ffmpeg"),
                ("pcm.mkv", ["-c:a", "pcm_s16le"], "Matroska PCM", "ffmpeg"),
                ("tone.wma", ["-c:a", "wmav2"], "ASF WMA", "ffmpeg"),
                ("tone.ac3", [], "AC-3", "ffmpeg"),
                ("tone.eac3", [], "E-AC-3", "ffmpeg"),
                ("tone.wv", [], "WavPack", "ffmpeg"),
                ("tone.tta", [], "TTA", "ffmpeg"),
                ("adts.aac", [], "AAC", "ffmpeg"),
                ("ffmpeg.w64", [], "W64", "sndfile"),
                # libsndfile refuses these encodings: FFmpeg reads them
                ("alac.caf", ["-c:a", "alac"], "CAF ALAC", "fallback"),
                ("ffmpeg.voc", ["-ar", "22050", "-c:a", "pcm_u8"], "VOC PCM", "fallback")]:
            path = self.path(name)
            ffmpeg_make(wav, path, *options)
            made.append((path, format_name, library))
        # Written to a pipe, as a browser records: no duration in the header, nor an index.
        for name, options, format_name in [
                ("piped.webm", ["-c:a", "libopus", "-f", "webm"], "WebM Opus"),
                ("fragments.m4a", ["-c:a", "aac", "-movflags", "frag_keyframe+empty_moov",
                                   "-f", "ipod"], "M4A AAC")]:
            path = self.path(name)
            with open(path, "wb") as f:
                subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", wav,
                                *options, "-"], stdout=f, check=True)
            made.append((path, format_name, "ffmpeg"))
        # sndfile.h: the major formats, and PCM_16 (2), ALAW (0x11), DPCM_16 (0x51)
        for name, major, subtype, rate, channels, format_name in [
                ("tone.w64", 0x0B0000, 0x02, 22050, 2, "W64"),
                ("tone.voc", 0x080000, 0x02, 22050, 2, "VOC"),
                ("tone.paf", 0x050000, 0x02, 22050, 2, "PAF"),
                ("tone.nist", 0x070000, 0x02, 22050, 2, "WAV (NIST Sphere)"),
                ("tone.sf", 0x0A0000, 0x02, 22050, 2, "SF (Berkeley/IRCAM/CARL)"),
                ("tone.avr", 0x120000, 0x02, 22050, 2, "AVR"),
                ("tone.pvf", 0x0E0000, 0x02, 22050, 2, "PVF"),
                ("tone.mat", 0x0D0000, 0x02, 22050, 2, "MAT5"),
                ("tone.wve", 0x190000, 0x11, 8000, 1, "WVE"),
                ("tone.xi", 0x0F0000, 0x51, 44100, 1, "XI")]:  # XI's rate is always 44100
            path = self.path(name)
            write_sndfile(path, major, subtype, rate, channels, 2, 440)
            made.append((path, format_name, "sndfile"))
        dsf = self.path("tone.dsf")
        write_dsf(dsf, 2, 440)
        made.append((dsf, "DSF", "ffmpeg"))
        return made

    def test_each_container_gives_its_tone_or_names_the_package(self):
        for path, format_name, library in self.make_tone_files():
            with self.subTest(os.path.basename(path)):
                status, out, err = run_pipes(b"", ["-b", "0:2000", path])
                if library == "sndfile" or WITH_FFMPEG:
                    self.assertEqual((status, err), (0, b""), out)
                    named = summary(out)["source"].split(", ")[0]
                    if library == "sndfile":  # libsndfile's name, its description after it
                        self.assertTrue(named.startswith(format_name), out)
                    else:
                        self.assertEqual(named, format_name)
                    self.assertAlmostEqual(estimate(out), 440, delta=1)
                    self.assertRegex(summary(out)["source"], r", [23]\.\d\d s, from 0\.00 s$")
                elif library == "ffmpeg":
                    self.assertEqual((status, out), (65, b""))
                    self.assertRegex(err.decode(), f"^specan: cannot decode {path}: an? .+ "
                                     "needs the package specan-ffmpeg ")
                else:
                    self.assertEqual((status, out), (65, b""))
                    self.assertTrue(err.startswith(b"specan: cannot decode "), err)

    def test_damage_in_an_ffmpeg_container_stays_quiet(self):
        if not WITH_FFMPEG:
            self.skipTest("built without the FFmpeg module")
        wav = self.path("tone.wav")
        sox_make(wav, ["-r", "44100", "-c", "2", "-b", "16"], 3, "sine", "440", "vol", "0.5")
        rng = random.Random(29)
        for name, options in [("aac.m4a", ["-c:a", "aac"]), ("opus.webm", ["-c:a", "libopus"]),
                              ("tone.wma", ["-c:a", "wmav2"]), ("tone.ac3", []),
                              ("tone.wv", [])]:
            with self.subTest(name):
                path = self.path(name)
                ffmpeg_make(wav, path, *options)
                with open(path, "r+b") as f:
                    data = bytearray(f.read())
                    at = len(data) // 3  # within the pass's 1.7 s
                    data[at:at + 3000] = bytes(rng.randrange(256) for _ in range(3000))
                    f.seek(0)
                    f.write(data)
                # The decoder conceals the damage, and says nothing of it on the terminal.
                status, out, err = run_pipes(b"", ["-b", "0:2000", path])
                self.assertEqual((status, err), (0, b""))
                self.assertAlmostEqual(estimate(out), 440, delta=1)

    def test_a_start_into_an_ffmpeg_container(self):
        if not WITH_FFMPEG:
            self.skipTest("built without the FFmpeg module")
        # 3 s of 500 Hz, then 3 s of 2000 Hz, in containers that seek by an index (MP4,
        # Matroska) and by reading from the start (AC-3)
        first, second, both = self.path("a.wav"), self.path("b.wav"), self.path("both.wav")
        fmt = ["-r", "48000", "-c", "2", "-b", "16"]
        sox_make(first, fmt, 3, "sine", "500", "vol", "0.5")
        sox_make(second, fmt, 3, "sine", "2000", "vol", "0.5")
        subprocess.run(["sox", first, second, both], check=True)
        for name, options in [("both.m4a", ["-c:a", "aac"]), ("both.webm", ["-c:a", "libopus"]),
                              ("both.ac3", []), ("both.wv", [])]:
            path = self.path(name)
            ffmpeg_make(both, path, *options)
            for start, hz in [("0", 500), ("1", 500), ("3.5", 2000), ("1", 500), ("4", 2000)]:
                with self.subTest(name, start=start):
                    status, out, err = run_pipes(b"", ["--start", start, "-b", "0:3000", path])
                    self.assertEqual((status, err), (0, b""))
                    self.assertAlmostEqual(estimate(out), hz, delta=1)
                    self.assertIn(f"from {float(start):.2f} s", summary(out)["source"])
            # The bytes from a start are those of the whole recording from that point, as
            # far as a lossy codec's frames allow: what the pass reads from 2 s on, the
            # same pass from 0 s reads 2 s later (to within a step or two).
            whole, _ = loaded(path, "--depth", "8")
            part, _ = loaded(path, "--depth", "8", "--start", "0.5")
            offset = round(0.5 * RATE)
            with self.subTest(name, compare="bytes"):
                difference = np.abs(part[:BUFFER - offset] - whole[offset:])
                self.assertLessEqual(np.percentile(difference, 99), 2)

    def test_refused_by_name(self):
        cut = self.path("cut.m4a")
        wav = self.path("tone.wav")
        sox_make(wav, ["-r", "44100", "-c", "1", "-b", "16"], 1, "sine", "440")
        ffmpeg_make(wav, cut, "-c:a", "aac")
        with open(cut, "r+b") as f:
            f.truncate(200)  # its sample table, after the sound, is gone
        video = self.path("video.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=duration=1:size=64x64:rate=10", "-c:v", "mpeg4", video],
                       check=True, capture_output=True)
        # Monkey's Audio, which Debian's tools cannot write: a version FFmpeg does not read,
        # and a header of the newest version whose fields are all zero
        old_ape, zero_ape = self.path("old.ape"), self.path("zero.ape")
        with open(old_ape, "wb") as f:
            f.write(b"MAC " + struct.pack("<H", 3700) + bytes(4000))
        with open(zero_ape, "wb") as f:
            f.write(b"MAC " + struct.pack("<HH", 3990, 0) + bytes(4000))
        # AMR, which Debian's ffmpeg cannot write: frames that carry no speech
        amr = self.path("empty.amr")
        with open(amr, "wb") as f:
            f.write(b"#!AMR\n" + b"\x7c" * 200)
        csv = self.path("out.csv")
        for path, reason in [
                (cut, "an MP4 (M4A, MOV) file whose header is damaged, or of a kind FFmpeg "
                      "does not read"),
                (video, "an MP4 (M4A, MOV) file that holds no sound"),
                (old_ape, "a Monkey's Audio (APE) file whose header is damaged, or of a kind "
                          "FFmpeg does not read"),
                (zero_ape, "a Monkey's Audio (APE) file whose header is damaged, or of a kind "
                           "FFmpeg does not read"),
                (amr, "an AMR file from which no sound decodes")]:
            with self.subTest(os.path.basename(path)):
                status, out, err = run_pipes(b"", ["--csv", csv, path])
                self.assertEqual((status, out), (65, b""))
                if WITH_FFMPEG:
                    self.assertEqual(err.decode(), f"specan: cannot decode {path}: {reason}\n")
                else:
                    self.assertIn("needs the package specan-ffmpeg", err.decode())
                self.assertFalse(os.path.exists(csv))

    def test_without_the_ffmpeg_module(self):
        # Installed as the packages lay it out, with the sound module and no FFmpeg's.
        program = self.path("bin/specan")
        modules = self.path("lib/specan/modules")
        os.makedirs(os.path.dirname(program))
        os.makedirs(modules)
        shutil.copy2(BIN, program)
        shutil.copy2(os.path.join(os.path.dirname(BIN), "specan-sound.so"), modules)
        wav, m4a, dsf = self.path("tone.wav"), self.path("tone.m4a"), self.path("tone.dsf")
        sox_make(wav, ["-r", "8000", "-c", "1", "-b", "16"], 2, "sine", "440")
        ffmpeg_make(wav, m4a, "-c:a", "aac")
        write_dsf(dsf, 0.1, 440)

        def run(path):
            result = subprocess.run([program, "-b", "0:2000", path], capture_output=True,
                                    timeout=30, stdin=subprocess.DEVNULL)
            return result.returncode, result.stdout, result.stderr.decode()

        for path, phrase in [(m4a, "an MP4 (M4A, MOV) file"), (dsf, "a DSF (DSD) file")]:
            with self.subTest(os.path.basename(path)):
                self.assertEqual(run(path), (
                    65, b"", f"specan: cannot decode {path}: {phrase} needs the package "
                    "specan-ffmpeg (specan-ffmpeg.so is not installed)\n"))
        status, out, err = run(wav)  # libsndfile's still decode
        self.assertEqual((status, err), (0, ""))
        self.assertAlmostEqual(estimate(out), 440, delta=1)
        built = os.path.join(os.path.dirname(BIN), "specan-ffmpeg.so")
        if not os.path.exists(built):
            return
        # The module there, a library it needs not: the package's dependency is missing.
        with open(built, "rb") as f:
            data = f.read()
        needed = re.search(rb"libavformat\.so\.[0-9]+", data).group()
        absent = b"libavformat.so." + b"9" * (len(needed) - len(b"libavformat.so."))
        with open(os.path.join(modules, "specan-ffmpeg.so"), "wb") as f:
            f.write(data.replace(needed, absent))
        status, out, err = run(m4a)
        self.assertEqual((status, out), (65, b""))
        self.assertRegex(err, f"^specan: cannot decode {m4a}: an MP4 \\(M4A, MOV\\) file needs "
                         r"the package specan-ffmpeg \(.*libavformat\.so\.9+.*\)\n$")


class Start(InFolder):
    def test_start_in_a_sound_file(self):
        # 4 s of 500 Hz, then 4 s of 2000 Hz
        first, second, path = self.path("a.flac"), self.path("b.flac"), self.path("tones.flac")
        fmt = ["-r", "44100", "-c", "2", "-b", "16"]
        sox_make(first, fmt, 4, "sine", "500", "vol", "0.5")
        sox_make(second, fmt, 4, "sine", "2000", "vol", "0.5")
        subprocess.run(["sox", first, second, path], check=True)
        for start, peak in [("0", "499 Hz"), ("4.5", "2000 Hz"), ("2", "499 Hz")]:
            with self.subTest(start=start):
                status, out, err = run_pipes(b"", ["--start", start, path])
                self.assertEqual((status, err), (0, b""))
                s = summary(out)
                self.assertEqual(s["peak"], peak)
                self.assertEqual(s["source"], "FLAC, 44100 Hz, 2 channels, 8.00 s, from "
                                 f"{float(start):.2f} s")
        # The bytes from the start are the whole conversion's, from sample round(S x rate).
        whole = sox_convert(path)
        for start in (1.26, 3.9, 6.35):
            with self.subTest(bytes_from=start):
                buffer, _ = loaded(path, "--depth", "8", "--start", str(start))
                index = round(start * RATE)
                expected = whole[index:index + BUFFER]
                difference = np.abs(buffer[:len(expected)] - expected)
                self.assertLessEqual(difference.max(), 1)
                self.assertGreaterEqual(np.mean(difference == 0), 0.999)
                self.assertTrue((buffer[len(expected):] == 128).all())

    def test_start_in_a_raw_file(self):
        rng = random.Random(3)
        data = bytes(rng.randrange(256) for _ in range(200000))
        path = self.path("long.u8")
        with open(path, "wb") as f:
            f.write(data)
        for start in ("0", "2.5", "7.123456", "11"):
            with self.subTest(start=start):
                index = round(float(start) * RATE)
                buffer, _ = loaded(path, "--start", start)
                part = list(data[index:index + BUFFER])
                self.assertEqual(buffer.tolist(), part + [128] * (BUFFER - len(part)))
        # The same bytes from standard input: the one pass equals that of the part.
        part = self.path("part.u8")
        index = round(7.123456 * RATE)
        with open(part, "wb") as f:
            f.write(data[index:])
        _, expected, _ = run_pipes(b"", ["-b", "0:3000", part])
        with open(path, "rb") as stdin:
            result = subprocess.run([BIN, "--start", "7.123456", "-b", "0:3000", "-"],
                                    stdin=stdin, capture_output=True, timeout=30)
        self.assertEqual((result.returncode, result.stderr, result.stdout), (0, b"", expected))

    def test_refused_starts(self):
        wav = self.path("short.wav")
        sox_make(wav, ["-r", "22050", "-c", "1", "-b", "16"], 2, "sine", "440")
        raw = self.path("short.u8")
        with open(raw, "wb") as f:
            f.write(bytes(20000))
        csv = self.path("out.csv")
        for args, message in [
                (["--start", "2", wav], f"specan: --start 2 is at or past the end of {wav} (2.00 s)\n"),
                (["--start", "9.5", wav], f"of {wav} (2.00 s)\n"),
                (["--start", "1.3", raw], f"of {raw} (1.21 s)\n"),
                (["--start", "-1", wav], "specan: the start '-1' is not a number"),
                (["--start", "soon", wav], "specan: the start 'soon' is not a number"),
                (["--start=", wav], "is not a number"),
                (["--start", "1e3", wav], "is not a number")]:
            with self.subTest(args=args):
                status, out, err = run_pipes(b"", ["--csv", csv, *args])
                self.assertEqual((status, out), (2, b""))
                self.assertIn(message, err.decode())
                self.assertFalse(os.path.exists(csv))

    def test_dialog_start_past_the_end_reads_an_empty_file(self):
        wav = self.path("short.wav")
        sox_make(wav, ["-r", "22050", "-c", "1", "-b", "16"], 1, "sine", "440")
        answers = f"4096\n1\n0\nN\n0\n2000\n{wav}\n"
        status, out, err = run_pipes(answers, ["--start", "3"])
        self.assertEqual(status, 0, out)
        self.assertIn(f"specan: --start 3 is at or past the end of {wav} (1.00 s): "
                      "read as an empty file\n", err.decode())
        self.assertIn(b"FFT Process Time", out)


def sndfile_decoded(source, path):
    """The whole of source decoded by libsndfile (as the program's sound module decodes it),
    written to path as 32-bit float WAV."""
    sf, Info = libsndfile(), SndfileInfo
    info = Info()
    handle = sf.sf_open(source.encode(), 0x10, ctypes.byref(info))  # SFM_READ
    assert handle, f"libsndfile cannot read {source}"
    frames = np.zeros(info.frames * info.channels, np.float32)
    got = sf.sf_readf_float(handle, frames.ctypes.data, info.frames)
    sf.sf_close(handle)
    out = Info(0, info.samplerate, info.channels, 0x010000 | 0x0006, 0, 0)  # WAV, FLOAT
    handle = sf.sf_open(path.encode(), 0x20, ctypes.byref(out))  # SFM_WRITE
    assert sf.sf_writef_float(handle, frames.ctypes.data, got) == got
    sf.sf_close(handle)


class LossyStarts(InFolder):
    """A start in MP3, Ogg Vorbis, Opus and M4A: the decoder seeks (MPEG audio by its frames,
    Ogg by its pages' positions, MP4 by its index) and the samples from the start are those of
    the whole recording decoded from its beginning, not shifted by the codec's delay."""

    def make_files(self):
        # 20 s of 440 Hz, then 10 s of 880 Hz
        first, second, both = self.path("a.wav"), self.path("b.wav"), self.path("both.wav")
        fmt = ["-r", "44100", "-c", "1", "-b", "16"]
        sox_make(first, fmt, 20, "sine", "440", "vol", "0.5")
        sox_make(second, fmt, 10, "sine", "880", "vol", "0.5")
        subprocess.run(["sox", first, second, both], check=True)
        files = [("cbr.mp3", ["-c:a", "libmp3lame", "-b:a", "128k"], "MP3"),
                 ("vbr.mp3", ["-c:a", "libmp3lame", "-q:a", "2"], "MP3"),
                 ("tone.ogg", ["-c:a", "libvorbis"], "Ogg Vorbis"),
                 ("tone.opus", ["-c:a", "libopus"], "Ogg Opus")]
        if WITH_FFMPEG:
            files.append(("tone.m4a", ["-c:a", "aac", "-b:a", "128k"], "M4A AAC"))
        made = []
        for name, options, format_name in files:
            path = self.path(name)
            ffmpeg_make(both, path, *options)
            # The whole recording decoded from its beginning, by the library that decodes it
            # in the program, as a float WAV: a WAV's start is exact.
            whole = path + ".whole.wav"
            if name.endswith(".m4a"):
                ffmpeg_make(path, whole, "-c:a", "pcm_f32le")
            else:
                sndfile_decoded(path, whole)
            made.append((path, whole, format_name))
        return made

    def test_a_start_reads_the_whole_decodings_samples(self):
        for path, whole, format_name in self.make_files():
            name = os.path.basename(path)
            # Either side of the change at 20 s (a pass's window is its first 0.2485 s).
            for start, hz in [("19.6", 440), ("20.1", 880), ("3", 440), ("27.5", 880)]:
                with self.subTest(name, start=start):
                    status, out, err = run_pipes(b"", ["--start", start, "-b", "0:3000", path])
                    self.assertEqual((status, err), (0, b""))
                    self.assertAlmostEqual(estimate(out), hz, delta=1)
                    source = summary(out)["source"]
                    self.assertTrue(source.startswith(format_name + ", "), source)
                    self.assertIn(f"from {float(start):.2f} s", source)
            # A codec's delay (MP3's 1105 samples, Opus's 312) is 26 ms of a tone that moves
            # 128 steps in a fraction of that: the buffers agree to a rounding's difference.
            for start in ("0", "12.34", "19.9", "25.1"):
                with self.subTest(name, compare=start):
                    part = loaded_floats(path, "--start", start)
                    reference = loaded_floats(whole, "--start", start)
                    self.assertLess(np.abs(part - reference).max(), 0.01)


class Dialog(InFolder):
    def test_a_sound_file_named_in_the_dialog_is_the_one_pass(self):
        wav = self.path("song.wav")
        sox_make(wav, ["-r", "48000", "-c", "2", "-b", "16"], 4, "sine", "660", "sine", "1800")
        for options in ([], ["--start", "1.5"]):
            with self.subTest(options=options):
                one = self.path("one.csv")
                status, _, err = run_pipes(b"", [*options, "-b", "100:3000", "--csv", one, wav])
                self.assertEqual((status, err), (0, b""))
                status, _, err = run_pipes(f"4096\n1\n0\nN\n100\n3000\n{wav}\n",
                                           [*options, "--csv", self.path("pass-%d.csv")])
                self.assertEqual((status, err), (0, b""))
                with open(one, "rb") as a, open(self.path("pass-1.csv"), "rb") as b:
                    self.assertEqual(a.read(), b.read())


class Failures(InFolder):
    def test_a_file_that_cannot_be_decoded(self):
        good = self.path("good.wav")
        sox_make(good, ["-r", "44100", "-c", "1", "-b", "16"], 1, "sine", "440")
        with open(good, "rb") as f:
            data = f.read()
        malformed = self.path("malformed.wav")
        with open(malformed, "wb") as f:
            f.write(data[:8] + b"WAVEjunk" + bytes(range(256)) * 20)
        flac = self.path("garbage.flac")
        with open(flac, "wb") as f:
            f.write(b"fLaC" + bytes(random.Random(5).randrange(256) for _ in range(30000)))
        csv = self.path("out.csv")
        for path in (malformed, flac):
            with self.subTest(os.path.basename(path), run="one pass"):
                status, out, err = run_pipes(b"", ["--csv", csv, path])
                self.assertEqual((status, out), (65, b""))
                self.assertRegex(err.decode(), f"^specan: cannot decode {path}: .+\n$")
                self.assertFalse(os.path.exists(csv))
            with self.subTest(os.path.basename(path), run="dialog"):
                status, out, err = run_pipes(f"4096\n1\n0\nN\n0\n2000\n{path}\n",
                                             ["--csv", csv])
                self.assertEqual(status, 154)
                self.assertRegex(err.decode(), f"^specan: cannot decode {path}: .+\n$")
                self.assertTrue(out.endswith(b"Runtime error 154 at LoadSamples.\n"), out)
                self.assertFalse(os.path.exists(csv))

    def test_refused_headers_say_why_in_the_users_words(self):
        id3 = b"ID3\x03\x00\x00" + bytes([0, 0, 0x10, 0])  # a tag of 2048 bytes
        cases = [
            ("head.mp3", (id3 + bytes(2048))[:200], "no sound stream in the MP3 file"),
            ("tag.mp3", id3 + bytes(2048), "no sound stream in the MP3 file"),
            ("rate0.wav", wav_bytes(0), "the WAV header is damaged"),
            ("rate2e7.wav", wav_bytes(20000000),
             "the WAV header is damaged: a rate of 20000000 Hz"),
            ("short-fmt.wav", wav_bytes(8000, fmt_length=4), "the WAV header is damaged"),
            ("rate0.aiff", aiff_bytes(0), "the AIFF header is damaged: a rate of 0 Hz"),
            ("rate0.5.aiff", aiff_bytes(0.5), "the AIFF header is damaged: a rate of 0.5 Hz"),
            ("rate1e-300.aiff", aiff_bytes(1e-300),
             "the AIFF header is damaged: a rate of 1e-300 Hz"),
            ("rate2e7.aiff", aiff_bytes(2e7),
             "the AIFF header is damaged: a rate of 20000000 Hz"),
            ("video.avi", b"RIFF" + struct.pack("<I", 100) + b"AVI LIST" + bytes(92),
             "the RIFF file is not a sound file the decoder can read"),
            ("video.ogg", ogg_page(b"\x80theora" + bytes(34), 0, 2) + ogg_page(b"", 1, 4),
             "no sound stream in the Ogg file"),
        ]
        out_csv = self.path("out.csv")
        for name, data, reason in cases:
            path = self.path(name)
            with open(path, "wb") as f:
                f.write(data)
            expected = f"specan: cannot decode {path}: {reason}\n"
            with self.subTest(name, run="one pass"):
                status, out, err = run_pipes(b"", ["--csv", out_csv, path])
                self.assertEqual((status, out, err.decode()), (65, b"", expected))
                self.assertFalse(os.path.exists(out_csv))
            with self.subTest(name, run="dialog"):
                status, out, err = run_pipes(f"4096\n1\n0\nN\n0\n2000\n{path}\n")
                self.assertEqual((status, err.decode()), (154, expected))
                self.assertTrue(out.endswith(b"Runtime error 154 at LoadSamples.\n"), out)
            with self.subTest(name, run="live"):
                status, out, err = run_pipes(b"", ["--live", path])
                self.assertEqual((status, out, err.decode()), (65, b"", expected))
        # The bounds themselves are rates.
        for name, data, source in (("rate1.aiff", aiff_bytes(1), "AIFF, 1 Hz,"),
                                   ("rate1e7.wav", wav_bytes(10000000), "WAV, 10000000 Hz,")):
            with self.subTest(name):
                path = self.path(name)
                with open(path, "wb") as f:
                    f.write(data)
                status, out, err = run_pipes(b"", [path])
                self.assertEqual((status, err), (0, b""))
                self.assertTrue(summary(out)["source"].startswith(source), out)

    def test_a_truncated_file_gives_what_it_holds(self):
        whole = self.path("whole.wav")
        sox_make(whole, ["-r", "44100", "-c", "1", "-b", "16"], 3, "sine", "440")
        with open(whole, "rb") as f:
            data = f.read()
        cut = self.path("cut.wav")
        with open(cut, "wb") as f:
            # Header and 0.1 s of the 3 s: the cut lies inside what a pass reads (0.25 s).
            f.write(data[:44 + 2 * 44100 // 10])
        buffer, _ = loaded(cut, "--depth", "8")
        expected = sox_convert(whole)
        held = round(0.1 * RATE)
        # Up to a little before the cut as the whole file's; after it the zero level.
        difference = np.abs(buffer[:held - 100] - expected[:held - 100])
        self.assertLessEqual(difference.max(), 1)
        self.assertTrue((buffer[held + 100:] == 128).all())
        one, dialog = self.path("one.csv"), self.path("pass-%d.csv")
        # The header promised 3 s: the warning says where the sound ended.
        warning = (f"specan: warning: {cut} is damaged or cut: it decodes up to 0.10 s; "
                   "the rest is read as silence\n").encode()
        status, out, err = run_pipes(b"", ["-b", "0:2000", "--csv", one, cut])
        self.assertEqual((status, err), (0, warning))
        self.assertEqual(summary(out)["peak"], "439 Hz")
        status, _, err = run_pipes(f"4096\n1\n0\nN\n0\n2000\n{cut}\n", ["--csv", dialog])
        self.assertEqual((status, err), (0, warning))
        with open(one, "rb") as a, open(self.path("pass-1.csv"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_without_the_sound_module(self):
        program = os.path.join(self.tmp, "bin", "specan")
        os.mkdir(os.path.dirname(program))
        shutil.copy2(BIN, program)
        wav = self.path("tone.wav")
        sox_make(wav, ["-r", "8000", "-c", "1", "-b", "16"], 1, "sine", "440")
        result = subprocess.run([program, wav], capture_output=True, timeout=30,
                                stdin=subprocess.DEVNULL)
        self.assertEqual((result.returncode, result.stdout), (65, b""))
        self.assertEqual(result.stderr.decode(),
                         f"specan: cannot decode {wav}: the sound decoder cannot be loaded: "
                         "specan-sound.so is not installed\n")
        # raw files need no module
        raw = self.path("tone.u8")
        with open(raw, "wb") as f:
            f.write(bytes([128, 140, 128, 116]) * 8000)
        result = subprocess.run([program, raw], capture_output=True, timeout=30,
                                stdin=subprocess.DEVNULL)
        self.assertEqual((result.returncode, result.stderr), (0, b""))


def io_of(args, stdin=subprocess.DEVNULL):
    """Runs specan and returns (status, stdout, its /proc/PID/io counts, taken while it has
    ended and is not yet reaped)."""
    proc = subprocess.Popen([BIN, *args], stdin=stdin, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    out = proc.stdout.read()
    proc.stdout.close()
    os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
    with open(f"/proc/{proc.pid}/io") as f:
        io = dict(line.split(": ") for line in f.read().splitlines())
    return proc.wait(), out, {key: int(value) for key, value in io.items()}


def bytes_read_by(args, stdin=subprocess.DEVNULL):
    """Runs specan and returns (status, stdout, the bytes it read: /proc/PID/io rchar)."""
    status, out, io = io_of(args, stdin)
    return status, out, io["rchar"]


class BoundedReading(unittest.TestCase):
    def test_a_pass_from_the_middle_of_a_long_flac_reads_little_of_it(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "long.flac")
            sox_make(path, ["-r", "44100", "-c", "1", "-b", "16"], 300, "sine", "440",
                     "sine", "1000", "vol", "0.5")
            size = os.path.getsize(path)
            self.assertGreater(size, 2_000_000)
            status, out, read = bytes_read_by(["--start", "150", path])
        self.assertEqual(status, 0)
        self.assertIn("from 150.00 s", summary(out)["source"])
        # The pass needs 1.7 s of 300 s: the program's own libraries and a few FLAC frames.
        self.assertLess(read, size // 10)

    def test_a_pass_from_the_middle_of_long_lossy_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, "long.wav")
            # Noise, which a lossy codec cannot make small: megabytes of pages and frames.
            sox_make(source, ["-r", "44100", "-c", "1", "-b", "16"], 300, "pinknoise", "vol",
                     "0.5")
            made = {}
            for name, options in [("long.mp3", ["-c:a", "libmp3lame", "-b:a", "128k"]),
                                  ("long.ogg", ["-c:a", "libvorbis"]),
                                  ("long.opus", ["-c:a", "libopus"])]:
                made[name] = os.path.join(tmp, name)
                ffmpeg_make(source, made[name], *options)
            results = {name: (os.path.getsize(path), io_of(["--start", "150", path]))
                       for name, path in made.items()}
        for name, (size, (status, out, io)) in results.items():
            with self.subTest(name):
                self.assertEqual(status, 0)
                self.assertIn("from 150.00 s", summary(out)["source"])
                if name.endswith(".mp3"):
                    # MPEG audio has no index: the decoder finds 150 s by walking the frames
                    # before it (2 reads a frame of 418 bytes: 11,500 for 4.8 MB), read ahead
                    # in blocks of 64 kB.
                    self.assertLess(io["syscr"], 1000)
                else:
                    # Ogg finds a point by bisecting over its pages' positions.
                    self.assertGreater(size, 1_500_000)
                    self.assertLess(io["rchar"], size // 4)

    def test_standard_input_is_read_no_further_than_the_pass_needs(self):
        # A writer counts what specan takes from the pipe before it ends the pass.
        read_end, write_end = os.pipe()
        written = [0]

        def feed():
            block = bytes(65536)
            try:
                while written[0] < 100_000_000:
                    written[0] += os.write(write_end, block)
            except BrokenPipeError:
                pass
            finally:
                os.close(write_end)

        writer = threading.Thread(target=feed)
        writer.start()
        with os.fdopen(read_end, "rb") as stdin:
            result = subprocess.run([BIN, "-"], stdin=stdin, capture_output=True, timeout=60)
        writer.join()
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(summary(result.stdout), {"peak": "none"})  # all zero: only bin 0
        # What the pass took, and at most what the pipe holds besides.
        self.assertLess(written[0], BUFFER + 1_100_000)

    def test_dialog_on_a_terminal_leaves_the_rest_of_standard_input_for_the_next_pass(self):
        with tempfile.TemporaryDirectory() as tmp:
            parts = []
            for hz in (500, 2000):
                part = os.path.join(tmp, f"{hz}.u8")
                with open(part, "wb") as f:
                    f.write(bytes(round(128 + 60 * math.sin(2 * math.pi * hz * i / RATE))
                                  for i in range(BUFFER)))
                parts.append(part)
            both = os.path.join(tmp, "both.u8")
            with open(both, "wb") as f:
                for part in parts:
                    with open(part, "rb") as p:
                        f.write(p.read())
            expected = []
            for part in parts:
                csv = part + ".csv"
                self.assertEqual(run_pipes(b"", ["-b", "0:3000", "--csv", csv, part])[0], 0)
                with open(csv, "rb") as f:
                    expected.append(f.read())
            answers = "4096\r1\r0\rN\r0\r3000\r\r"
            with open(both, "rb") as stdin, PtyRun(
                    args=["--csv", os.path.join(tmp, "pass-%d.csv")], stdin=stdin,
                    da1_reply=DA1_NO_SIXEL) as run:
                for n in (1, 2):
                    run.read_until(lambda out: out.count(PROMPT) == n, timeout=30)
                    run.type(answers)
                    run.read_until(lambda out: out.count(b"FFT Process Time") == n, timeout=30)
                    run.settle()
                    run.type("\r")
                run.read_until(lambda out: out.count(PROMPT) == 3, timeout=30)
                run.interrupt()
                self.assertEqual(run.wait(), 255)
            for n, csv in enumerate(expected, 1):
                with open(os.path.join(tmp, f"pass-{n}.csv"), "rb") as f:
                    self.assertEqual(f.read(), csv, f"pass {n}")

    def test_dialog_without_a_terminal_still_reads_its_input_to_the_end(self):
        # The answers and the samples share standard input: the samples are all the rest, and
        # the key wait meets its end.
        status, out, err = run_pipes(b"4096\n1\n0\nN\n0\n2000\n\n" + b"\x80" * 30000)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.count(PROMPT), 1)

if __name__ == "__main__":
    unittest.main()


class Warnings(InFolder):
    """What a pass could not hear, said on standard error while the pass goes on."""

    def make(self, name, fmt, effects, remix=()):
        path = self.path(name)
        subprocess.run(["sox", "-n", *fmt, path, "synth", "3", *effects, *remix], check=True,
                       capture_output=True)
        return path

    def test_each_warning_and_a_neighbour_that_stays_quiet(self):
        mono = ["-r", "44100", "-c", "1", "-b", "16"]
        stereo = ["-r", "44100", "-c", "2", "-b", "16"]
        whole = self.make("whole.flac", mono, ["sine", "440", "vol", "0.5"])
        with open(whole, "rb") as f:
            data = f.read()
        cut = self.path("cut.flac")
        with open(cut, "wb") as f:
            # Cut inside what a pass reads (its first 0.25 s): a cut beyond is never reached.
            f.write(data[:len(data) // 15])
        # A WAV written to a pipe: its header could not know the length, which is no cut.
        piped = self.path("piped.wav")
        wav = self.make("tone.wav", mono, ["sine", "440", "vol", "0.5"])
        with open(piped, "wb") as f:
            made = subprocess.run(["ffmpeg", "-loglevel", "quiet", "-i", wav, "-f", "wav", "-"],
                                  stdout=subprocess.PIPE, check=True)
            f.write(made.stdout)
        # name, the file, the warning's words (None: none), the estimate
        cases = [
            ("wav from a pipe", piped, None, 440),
            ("whistle", self.make("w.wav", mono, ["sine", "10000", "vol", "0.5"]),
             "removed more of its power than it kept: most of it lies above 8241 Hz, "
             "the limit at that rate (--rate native analyses it at its own rate)", None),
            ("below the limit", self.make("t.wav", mono, ["sine", "5000", "vol", "0.5"]),
             None, 5000),
            ("strong tone above", self.make("two.wav", ["-r", "96000", "-b", "16"],
                                            ["sine", "1000", "sine", "12000"],
                                            ["remix", "1v0.3,2v0.5"]),
             "removed more of its power than it kept", 1000),
            ("opposite phase", self.make("o.wav", stereo, ["sine", "440", "vol", "0.5"],
                                         ["remix", "1", "1i"]),
             "cancel when mixed (their mean holds under 1% of their power): --channel N "
             "analyses one of them", None),
            ("in phase", self.make("i.wav", stereo, ["sine", "440", "vol", "0.5"]), None, 440),
            ("cut flac", cut, "is damaged or cut: it decodes up to 0.1", 440),
            ("whole flac", whole, None, 440),
        ]
        for name, path, warning, hz in cases:
            with self.subTest(name):
                status, out, err = run_pipes(b"", ["-b", "0:8000", path])
                self.assertEqual(status, 0, err)
                if warning is None:
                    self.assertEqual(err, b"")
                else:
                    text = err.decode()
                    self.assertTrue(text.startswith("specan: warning: "), text)
                    self.assertIn(warning, text)
                    self.assertEqual(text.count("\n"), 1, text)
                if hz is not None:
                    self.assertAlmostEqual(estimate(out), hz, delta=1)

    def test_the_resampling_warning_names_the_limit_of_the_rate_resampled_to(self):
        # A 3 kHz tone: above half of --rate 4000, below half of the samples' own rate and
        # never resampled at the file's own.
        path = self.make("r.wav", ["-r", "44100", "-c", "1", "-b", "16"],
                         ["sine", "3000", "vol", "0.5"])
        for rate, said in [("4000", "most of it lies above 2000 Hz, the limit at that rate"),
                           ("native", None), (None, None)]:
            with self.subTest(rate=rate):
                options = ["--rate", rate] if rate else []
                status, _, err = run_pipes(b"", [*options, path])
                self.assertEqual(status, 0, err)
                if said is None:
                    self.assertEqual(err, b"")
                else:
                    self.assertIn(said, err.decode())

    def test_the_warnings_in_the_dialog_and_live(self):
        path = self.make("o.wav", ["-r", "44100", "-c", "2", "-b", "16"],
                         ["sine", "440", "vol", "0.5"], ["remix", "1", "1i"])
        status, _, err = run_pipes(f"4096\n1\n0\nN\n0\n2000\n{path}\n")
        self.assertEqual(status, 0)
        self.assertEqual(err.decode().count("cancel when mixed"), 1, err)
        status, out, err = run_pipes(b"", ["--live", "--track", "-", path])
        self.assertEqual(status, 0, err)
        self.assertEqual(err.decode().count("cancel when mixed"), 1, err)

    def test_a_channel_of_its_own(self):
        # Left 440 Hz, right 1250 Hz: each channel reads its own tone.
        path = self.make("lr.wav", ["-r", "44100", "-b", "16"],
                         ["sine", "440", "sine", "1250", "vol", "0.5"])
        for channel, hz in [("1", 440), ("2", 1250)]:
            with self.subTest(channel=channel):
                status, out, err = run_pipes(b"", ["--channel", channel, path])
                self.assertEqual((status, err), (0, b""))
                self.assertAlmostEqual(estimate(out), hz, delta=1)
                status, out, err = run_pipes(b"", ["--live", "--track", "-", "--channel",
                                                   channel, path])
                self.assertEqual(status, 0, err)
                rows = [line.split(",") for line in out.decode().splitlines()[1:]]
                self.assertTrue(rows)
                self.assertAlmostEqual(float(rows[0][4]), hz, delta=1)
        opposite = self.make("o.wav", ["-r", "44100", "-c", "2", "-b", "16"],
                             ["sine", "440", "vol", "0.5"], ["remix", "1", "1i"])
        status, out, err = run_pipes(b"", ["--channel", "1", opposite])
        self.assertEqual((status, err), (0, b""))
        self.assertAlmostEqual(estimate(out), 440, delta=1)
        status, out, err = run_pipes(b"", ["--channel", "mix", "--channel", "3", opposite])
        self.assertEqual((status, out, err),
                         (2, b"", f"specan: --channel 3: {opposite} has 2 channels\n".encode()))
        for value in ["0", "x", "-1", ""]:
            with self.subTest(value=value):
                status, _, err = run_pipes(b"", [f"--channel={value}", opposite])
                self.assertEqual(status, 2)
                self.assertIn(b"is not mix or a channel's number", err)


class RawLooks(InFolder):
    """A raw file that is empty or looks like text is analysed after a word; samples are not."""

    def test_text_and_empty_files_warn_and_samples_do_not(self):
        rng = random.Random(7)
        quiet = bytes(128 + rng.randrange(-3, 4) for _ in range(30000))
        text = b"".join(b"%.6f\n" % math.sin(i / 10) for i in range(5000))
        with open(os.path.join(ROOT, "examples", "tones.u8"), "rb") as f:
            example = f.read()
        looks = "looks like text, not raw samples: its first bytes are printable characters " \
                "and line ends only"
        # name, bytes, the warning's words after the name (None: none)
        cases = [
            ("numbers.txt", text, looks),
            ("short.txt", "é\tà\r\n".encode(), looks),
            ("empty.u8", b"", "is empty: the pass reads silence"),
            ("quiet.u8", quiet, None),
            ("tones.u8", example, None),
            ("one line.txt", b"no line end here", None),
        ]
        for name, data, warning in cases:
            path = self.path(name)
            with open(path, "wb") as f:
                f.write(data)
            expected = b"" if warning is None else \
                f"specan: warning: {path} {warning}\n".encode()
            with self.subTest(name, run="one pass"):
                status, out, err = run_pipes(b"", [path])
                self.assertEqual((status, err), (0, expected))
                self.assertIn(b"peak: ", out)
            with self.subTest(name, run="standard input"):
                status, out, err = run_pipes(data, ["-"])
                self.assertEqual((status, err),
                                 (0, expected.replace(path.encode(), b"standard input")))
            with self.subTest(name, run="dialog"):
                status, out, err = run_pipes(f"4096\n1\n0\nN\n0\n2000\n{path}\n")
                self.assertEqual((status, err), (0, expected))
            with self.subTest(name, run="live"):
                status, out, err = run_pipes(b"", ["--live", "--track", "-", path])
                self.assertEqual((status, err), (0, expected))
        # --raw reads a sound file as its bytes; a WAV header is no text.
        wav = self.path("tone.wav")
        sox_make(wav, ["-r", "8000", "-c", "1", "-b", "8"], 1, "sine", "440")
        status, _, err = run_pipes(b"", ["--raw", wav])
        self.assertEqual((status, err), (0, b""))


class CannotOpen(InFolder):
    """A file that cannot be opened is named with the reason, before the system's report."""

    def test_the_name_and_the_reason(self):
        missing = self.path("missing.wav")
        folder = self.path("folder")
        os.mkdir(folder)
        locked = self.path("locked.u8")
        with open(locked, "wb") as f:
            f.write(bytes(100))
        os.chmod(locked, 0)
        cases = [(missing, "No such file or directory", 2), (folder, "Is a directory", 5)]
        if os.geteuid() != 0:  # root reads a file of mode 0 all the same
            cases.append((locked, "Permission denied", 5))
        for path, reason, status in cases:
            message = f"specan: cannot open {path}: {reason}\n".encode()
            report = f"Runtime error {status:03d} at OpenDataFile.\n".encode()
            with self.subTest(reason, run="one pass"):
                got, out, err = run_pipes(b"", [path])
                self.assertEqual((got, out, err), (status, b"", message + report))
            with self.subTest(reason, run="live"):
                got, out, err = run_pipes(b"", ["--live", "--track", "-", path])
                self.assertEqual((got, out, err), (status, b"", message + report))
            with self.subTest(reason, run="dialog"):
                got, out, err = run_pipes(f"4096\n1\n0\nN\n0\n2000\n{path}\n")
                self.assertEqual((got, err), (status, message))
                self.assertTrue(out.endswith(b"Enter name of file to read: " +
                                             path.encode() + b"\n" + report), out)
        # A name is made safe for the terminal.
        hostile = self.path("a\x1b[2Jb")
        got, _, err = run_pipes(b"", [hostile])
        self.assertEqual(got, 2)
        self.assertNotIn(b"\x1b", err)
        self.assertIn(b": No such file or directory\n", err)


def loaded_floats(path, *options):
    """The buffer at full depth: the samples on the conditioning's scale, 128 x."""
    result = subprocess.run([LOADER, "--floats", *options, path], capture_output=True,
                            timeout=60)
    assert result.returncode == 0, result.stderr
    buffer = np.frombuffer(result.stdout, np.float32)
    assert len(buffer) == BUFFER
    return buffer


class FullDepth(InFolder):
    """Decoded sound enters the transform as the resampler's 32-bit floats, no 8-bit step."""

    def test_quiet_tones_read_right(self):
        # A microphone's level: -48 and -54 dBFS, where the 8-bit step made a harmonic of its
        # own rounding (1319.99 Hz) or nothing at all.
        for db, fmt in [(-48, ["-r", "44100", "-c", "1", "-b", "16"]),
                        (-54, ["-r", "48000", "-c", "2", "-b", "24"]),
                        (-54, ["-r", "44100", "-c", "1", "-b", "16"])]:
            path = self.path(f"quiet{db}-{fmt[1]}.flac")
            sox_make(path, fmt, 3, "sine", "440", "gain", str(db))  # the tone's peak
            with self.subTest(db=db, rate=fmt[1]):
                status, out, err = run_pipes(b"", [path])
                self.assertEqual((status, err), (0, b""))
                self.assertAlmostEqual(estimate(out), 440, delta=0.03)
                status, out, err = run_pipes(b"", ["--live", "--track", "-", path])
                self.assertEqual(status, 0, err)
                row = out.decode().splitlines()[1].split(",")
                self.assertAlmostEqual(float(row[4]), 440, delta=0.03)
                # --depth 8 is the bytes, which cannot hear it.
                status, out, _ = run_pipes(b"", ["--depth", "8", path])
                self.assertEqual(status, 0)
                self.assertNotIn("estimate: 440.0", out.decode())

    def test_a_pass_against_a_float64_model_of_the_same_samples(self):
        # The transform of the loader's samples in float64: the pass's bin and magnitude are
        # the model's, within what 32-bit arithmetic gives, and its estimate is the tone's.
        path = self.path("two.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-b", "24", path, "synth", "3", "sine",
                        "440", "sine", "1250", "remix", "1v0.3,2v0.01"], check=True)
        samples = loaded_floats(path)
        # The samples are the resampler's x as 128 x: sox's own conversion to floats at the
        # exact rate agrees to within its different filter.
        sox = subprocess.run(["sox", "-D", path, "-r", "16482.8973843", "-e", "floating-point",
                              "-b", "32", "-t", "raw", "-"], check=True,
                             capture_output=True).stdout
        reference = np.frombuffer(sox, np.float32)[:BUFFER].astype(np.float64)
        self.assertLess(np.max(np.abs(samples / 128.0 - reference)[100:-100]), 1e-3)
        for band, n in [("0:1000", 4096), ("1000:2000", 4096), ("0:8000", 1024)]:
            with self.subTest(band=band, n=n):
                status, out, err = run_pipes(b"", ["-n", str(n), "-b", band, path])
                self.assertEqual((status, err), (0, b""))
                s = summary(out)
                x = samples[:n].astype(np.float64) / 128.0 / n
                spectrum = np.fft.fft(x)
                span = np.float32(0.2485 * n / 4096)
                low, high = (int(v) for v in band.split(":"))
                first = max(1, round(low * float(span))) if low > 0 else 1
                last = round(high * float(span))
                k = first + int(np.argmax(np.abs(spectrum[first:last + 1])))
                self.assertEqual(int(s["bin"]), k)
                at = spectrum[k]
                self.assertAlmostEqual(float(s["magnitude"]), abs(at), delta=abs(at) * 1e-5)
                # The estimate between the bins is the tone's, the quiet one's too (-30 dB).
                tone = 440 if band != "1000:2000" else 1250
                self.assertAlmostEqual(estimate(out), tone, delta=0.05 if n == 4096 else 0.2)

    def test_depth_8_is_the_8_bit_conversion(self):
        path = self.path("tone.flac")
        sox_make(path, ["-r", "44100", "-c", "2", "-b", "16"], 3, "sine", "440", "vol", "0.7")
        full = loaded_floats(path)
        bytes_ = loaded_floats(path, "--depth", "8")
        # round(128 + 128 x), clipped, is the byte of each full-depth sample.
        expected = np.clip(np.rint(128.0 + full.astype(np.float64)), 0, 255) - 128
        self.assertTrue((bytes_ == expected).all())
        self.assertTrue((full != np.rint(full)).any())


class DecodedStandardInput(InFolder):
    """Standard input of one pass and of a live run that starts with a container's header is
    decoded as a stream; --raw keeps it raw; the dialog's stays raw."""

    def test_each_stream_decodes_and_raw_keeps_it_raw(self):
        wav = self.path("tone.wav")
        sox_make(wav, ["-r", "44100", "-c", "2", "-b", "16"], 3, "sine", "440", "vol", "0.5")
        cases = [("tone.wav", "WAV"), ("tone.au", "AU"), ("tone.flac", "FLAC"),
                 ("tone.ogg", "Ogg Vorbis")]
        for name, _ in cases[1:]:
            subprocess.run(["sox", wav, self.path(name)], check=True)
        if WITH_FFMPEG:
            for name, label, options in [("tone.mp3", "MP3", ["-c:a", "libmp3lame"]),
                                         ("tone.mka", "Matroska Vorbis", ["-c:a", "libvorbis"]),
                                         ("tone.webm", "WebM Opus", ["-c:a", "libopus"])]:
                ffmpeg_make(wav, self.path(name), *options)
                cases.append((name, label))
        for name, label in cases:
            path = self.path(name)
            with open(path, "rb") as f:
                data = f.read()
            with self.subTest(name, run="one pass"):
                status, out, err = run_pipes(data, ["-"])
                self.assertEqual((status, err), (0, b""))
                s = summary(out)
                rate = 48000 if "Opus" in label else 44100  # Opus decodes at 48 kHz
                self.assertEqual(s["source"], f"{label}, {rate} Hz, 2 channels, a stream, "
                                 "from 0.00 s")
                self.assertAlmostEqual(estimate(out), 440, delta=0.5)
                # The file by name reads the same samples, but for lossy codecs' frames.
                _, named, _ = run_pipes(b"", [path])
                if label in ("WAV", "AU", "FLAC"):
                    self.assertEqual(summary(named)["magnitude"], s["magnitude"])
            with self.subTest(name, run="live"):
                status, out, err = run_pipes(data, ["--live", "--track", "-", "-"])
                self.assertEqual(status, 0, err)
                rows = [line.split(",") for line in out.decode().splitlines()[1:]]
                self.assertGreater(len(rows), 2)
                self.assertAlmostEqual(float(rows[1][4]), 440, delta=0.5)
            with self.subTest(name, run="raw"):
                status, out, err = run_pipes(data, ["--raw", "-"])
                self.assertEqual(status, 0)
                self.assertNotIn(b"source:", out)
                _, named, _ = run_pipes(b"", ["--raw", path])
                self.assertEqual(out, named)

    def test_a_start_and_a_pass_that_reads_no_more_than_it_needs(self):
        first, second, both = (self.path(n) for n in ("a.wav", "b.wav", "both.wav"))
        fmt = ["-r", "44100", "-c", "1", "-b", "16"]
        sox_make(first, fmt, 4, "sine", "500", "vol", "0.5")
        sox_make(second, fmt, 56, "sine", "2000", "vol", "0.5")
        subprocess.run(["sox", first, second, both], check=True)
        with open(both, "rb") as f:
            data = f.read()
        for start, hz in [("0", 500), ("4.5", 2000)]:
            with self.subTest(start=start):
                status, out, err = run_pipes(data, ["--start", start, "-b", "0:3000", "-"])
                self.assertEqual((status, err), (0, b""))
                self.assertAlmostEqual(estimate(out), hz, delta=1)
                self.assertIn(f"from {float(start):.2f} s", summary(out)["source"])
        with open(both, "rb") as stdin:
            status, out, read = bytes_read_by(["-"], stdin=stdin)
        self.assertEqual(status, 0)
        # 1.7 s of 60 s: the program's own libraries and a few chunks of the stream.
        self.assertLess(read, len(data) // 4)
        status, out, err = run_pipes(data[:60000], ["--start", "5", "-"])
        self.assertEqual((status, out), (2, b""))
        self.assertIn(b"--start 5 is at or past the end of standard input", err)

    def test_a_stream_that_cannot_be_decoded(self):
        status, out, err = run_pipes(b"fLaC" + bytes(range(256)) * 40, ["-"])
        self.assertEqual((status, out), (65, b""))
        self.assertTrue(err.startswith(b"specan: cannot decode standard input: "), err)
