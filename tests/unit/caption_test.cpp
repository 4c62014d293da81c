// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "platform/present/caption.h"
#include "run/caption.h"

namespace {

TEST(FormatCaption, ThePeakTheFileTheSettingsThatDifferAndTheKeys) {
  const CaptionFacts example{true, 109, "438.63", "", "examples/tones.u8", 4096, 1, 0, false,
                             0, 2000, kPassKeys, "-6.0 dB"};
  struct Case {
    CaptionFacts facts;
    const char* expected;
  };
  CaptionFacts no_peak = example;
  no_peak.found = false;
  CaptionFacts settings = example;
  settings.skips = 2;
  settings.offset = 100;
  settings.squared = true;
  settings.samples = 1024;
  settings.file = "";
  CaptionFacts quiet = example;
  quiet.keys = "";
  quiet.file = "plain.u8";
  CaptionFacts streamed = no_peak;
  streamed.time = "12.35 s";
  streamed.keys = "Ctrl+C: end";
  CaptionFacts live = example;
  live.time = "1.20 s";
  live.keys = "view frame, v: spectrum  Ctrl+C: end";
  CaptionFacts no_level = example;
  no_level.level = "";
  const Case cases[] = {
      {example,
       "438.63 Hz (bin 109)  -6.0 dB  tones.u8  N 4096  0..2000 Hz"
       "   Enter: next pass  Ctrl+C: end"},
      {no_peak, "no peak in 0..2000 Hz  tones.u8  N 4096   Enter: next pass  Ctrl+C: end"},
      {settings,
       "438.63 Hz (bin 109)  -6.0 dB  standard input  N 1024  skips 2  offset 100  squared  0..2000 Hz"
       "   Enter: next pass  Ctrl+C: end"},
      {quiet, "438.63 Hz (bin 109)  -6.0 dB  plain.u8  N 4096  0..2000 Hz"},
      {streamed, "no peak in 0..2000 Hz  at 12.35 s  tones.u8  N 4096   Ctrl+C: end"},
      // The result first, the file and settings next, the view and the keys last.
      {live,
       "438.63 Hz (bin 109)  -6.0 dB  at 1.20 s  tones.u8  N 4096  0..2000 Hz"
       "   view frame, v: spectrum  Ctrl+C: end"},
      {no_level,
       "438.63 Hz (bin 109)  tones.u8  N 4096  0..2000 Hz   Enter: next pass  Ctrl+C: end"},
  };
  std::string out = "the text of before";
  for (const Case& c : cases) {
    FormatCaption(c.facts, out);
    EXPECT_EQ(CaptionText(out), c.expected);
  }
  // The marks a narrow row reads: around the file's name, made safe so that it cannot hold
  // them, and before the keys' gap.
  CaptionFacts marked = example;
  marked.file = "takes/a\x1e\x1f.u8";
  FormatCaption(marked, out);
  EXPECT_EQ(out, "438.63 Hz (bin 109)  -6.0 dB  \x1e" "a??.u8\x1e  N 4096  0..2000 Hz"
                 "\x1f   Enter: next pass  Ctrl+C: end");
}

TEST(AppendCaptionRow, TheRowsMoveThenTheCutCaptionOrNothing) {
  std::string out = "frame";
  AppendCaptionRow(out, "0123456789", 24, 4);
  EXPECT_EQ(out, "frame\x1b[24;1H012\u2026");
  // Whatever the caption holds reaches the terminal made safe, a broken byte counting once.
  std::string hostile;
  AppendCaptionRow(hostile, "\x1b[2Jab\xff  cd", 3, 8);
  EXPECT_EQ(hostile, "\x1b[3;1H?[2Jab?");
  for (const auto& [row, cols, caption] :
       {std::tuple{0, 80, "text"}, std::tuple{5, 0, "text"}, std::tuple{5, 80, ""}}) {
    std::string none;
    AppendCaptionRow(none, caption, row, cols);
    EXPECT_EQ(none, "") << row << " " << cols;
  }
}

// What a row narrower than the caption gives up, in order: the file's name from its left
// (an ellipsis standing for what is gone), then whole fields from the right, the name taking
// back the room they leave, then the start of the first field; the keys last.
TEST(AppendCaptionRow, ANarrowRowShortensTheNameThenLeavesOutFieldsAndKeepsTheKeys) {
  const CaptionFacts pass{true, 109, "438.63", "", "examples/tones.u8", 4096, 1, 0, false,
                          0, 2000, kPassKeys, "-6.0 dB"};
  CaptionFacts live = pass;
  live.time = "1.20 s";
  live.keys = "view frame, v: spectrum  Ctrl+C: end";
  CaptionFacts spaced = pass;  // a name of two words, one of them not ASCII
  spaced.file = "/takes/Aufnahme  \u00fcber.wav";
  struct Case {
    const CaptionFacts& facts;
    int cols;
    const char* shown;
  };
  const Case cases[] = {
      {pass, 90, "438.63 Hz (bin 109)  -6.0 dB  tones.u8  N 4096  0..2000 Hz"
                 "   Enter: next pass  Ctrl+C: end"},
      {pass, 89, "438.63 Hz (bin 109)  -6.0 dB  \u2026nes.u8  N 4096  0..2000 Hz"
                 "   Enter: next pass  Ctrl+C: end"},
      {pass, 83, "438.63 Hz (bin 109)  -6.0 dB  \u2026  N 4096  0..2000 Hz"
                 "   Enter: next pass  Ctrl+C: end"},
      {pass, 82, "438.63 Hz (bin 109)  -6.0 dB  tones.u8  N 4096   Enter: next pass  Ctrl+C: end"},
      {pass, 80, "438.63 Hz (bin 109)  -6.0 dB  tones.u8  N 4096   Enter: next pass  Ctrl+C: end"},
      {pass, 71, "438.63 Hz (bin 109)  -6.0 dB  \u2026  N 4096   Enter: next pass  Ctrl+C: end"},
      {pass, 70, "438.63 Hz (bin 109)  -6.0 dB  tones.u8   Enter: next pass  Ctrl+C: end"},
      {pass, 62, "438.63 Hz (bin 109)  -6.0 dB   Enter: next pass  Ctrl+C: end"},
      {pass, 51, "438.63 Hz (bin 109)   Enter: next pass  Ctrl+C: end"},
      {pass, 50, "438.63 Hz (bin 10\u2026   Enter: next pass  Ctrl+C: end"},
      {pass, 33, "\u2026   Enter: next pass  Ctrl+C: end"},
      {pass, 32, "Enter: next pass  Ctrl+C: end"},
      {pass, 20, "Enter: next pass  Ct"},
      {live, 80, "438.63 Hz (bin 109)  -6.0 dB  at 1.20 s   view frame, v: spectrum  Ctrl+C: end"},
      {spaced, 91, "438.63 Hz (bin 109)  -6.0 dB  \u2026\u00fcber.wav  N 4096  0..2000 Hz"
                   "   Enter: next pass  Ctrl+C: end"},
  };
  std::string caption;
  for (const Case& c : cases) {
    FormatCaption(c.facts, caption);
    std::string row;
    AppendCaptionRow(row, caption, 24, c.cols);
    EXPECT_EQ(row, std::string("\x1b[24;1H") + c.shown) << c.cols;
  }
}

}  // namespace

namespace {

// The results of --notes, --peaks and --pitch after the bin, or after "no peak".
TEST(FormatCaption, MusicAfterThePeak) {
  MusicResult music;
  music.peaks_hz = {438.634L, 877.25L};
  music.pitch = {true, 219.317L, 0.99L};
  const MusicOptions all{true, 440.0L, 2, true};
  const std::string text = MusicCaption(all, music, true, 438.634L, 0.2485f);
  EXPECT_EQ(text, " A4 -5.4 cents  peaks 438.63 [A4 -5.4 cents] 877.25 [A5 -5.4 cents]  pitch "
                  "219.32 Hz A3 -5.4 cents");
  CaptionFacts facts{true, 109, "438.63", "", "examples/tones.u8", 4096, 1, 0, false,
                     0, 2000, kPassKeys, "-6.0 dB", text};
  std::string out;
  FormatCaption(facts, out);
  // The note stands apart from the level, as the level does from the bin.
  EXPECT_EQ(CaptionText(out), "438.63 Hz (bin 109)  -6.0 dB " + text +
                     "  tones.u8  N 4096  0..2000 Hz   Enter: next pass  Ctrl+C: end");
  // Nothing found, and options without notes.
  const MusicOptions some{false, 440.0L, 3, true};
  EXPECT_EQ(MusicCaption(some, {}, false, 0.0L, 0.2485f), "  peaks none  pitch none");
  EXPECT_EQ(MusicCaption({}, music, true, 438.634L, 0.2485f), "");
}

}  // namespace
