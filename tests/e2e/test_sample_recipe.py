# SPDX-License-Identifier: MIT
# The documented way to make a sample file from a sound file: sox converts a WAV of a known
# tone, and specan finds that tone in the result.
import math
import os
import subprocess
import tempfile
import unittest
import wave

from specan_harness import BIN

RECIPE = ["-r", "16482.897", "-c", "1", "-b", "8", "-e", "unsigned-integer", "-t", "raw"]
# 109 cycles in 4096 samples at 16482.897 samples per second: exactly on bin 109.
TONE_HZ = 109 / 0.2485


def write_wav(path, rate, channels, seconds, hz):
    frames = bytearray()
    for i in range(int(rate * seconds)):
        value = int(round(9000 * math.sin(2 * math.pi * hz * i / rate)))
        frames += value.to_bytes(2, "little", signed=True) * channels
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


class SampleRecipe(unittest.TestCase):
    def test_sox_recipe_gives_samples_specan_reads(self):
        # A stereo 44.1 kHz recording, as most are: the recipe must resample and mix it down.
        with tempfile.TemporaryDirectory() as tmp:
            wav = os.path.join(tmp, "in.wav")
            raw = os.path.join(tmp, "out.u8")
            write_wav(wav, 44100, 2, 2.0, TONE_HZ)
            subprocess.run(["sox", wav, *RECIPE, raw], check=True)
            with open(raw, "rb") as samples:
                data = samples.read()
            # 2 s at 16482.897 samples per second, one byte each; the tone's amplitude, 9000 of
            # 32768, is 35 steps around 128, give or take sox's dither (signed bytes would lie
            # near 0 and 255).
            self.assertAlmostEqual(len(data), 2 * 16482.897, delta=2)
            self.assertGreaterEqual(min(data), 128 - 40)
            self.assertLessEqual(max(data), 128 + 40)
            result = subprocess.run([BIN, "--band", "0:2000", raw], capture_output=True,
                                    stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        lines = dict(line.split(": ", 1) for line in result.stdout.decode().splitlines())
        self.assertEqual((lines["peak"], lines["bin"]), ("439 Hz", "109"))
        self.assertAlmostEqual(float(lines["estimate"].removesuffix(" Hz")), TONE_HZ, delta=0.05)


if __name__ == "__main__":
    unittest.main()
