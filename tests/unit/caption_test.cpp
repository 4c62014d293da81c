// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "platform/present/caption.h"
#include "run/caption.h"

namespace {

TEST(FormatCaption, ThePeakTheFileTheSettingsThatDifferAndTheKeys) {
  const CaptionFacts example{true, 109, "438.63", "", "examples/tones.u8", 4096, 1, 0, false,
                             0, 2000, kPassKeys};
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
  const Case cases[] = {
      {example,
       "438.63 Hz (bin 109)  tones.u8  N 4096  0..2000 Hz   Enter: next pass  Ctrl+C: end"},
      {no_peak, "no peak in 0..2000 Hz  tones.u8  N 4096   Enter: next pass  Ctrl+C: end"},
      {settings,
       "438.63 Hz (bin 109)  standard input  N 1024  skips 2  offset 100  squared  0..2000 Hz"
       "   Enter: next pass  Ctrl+C: end"},
      {quiet, "438.63 Hz (bin 109)  plain.u8  N 4096  0..2000 Hz"},
      {streamed, "no peak in 0..2000 Hz  at 12.35 s  tones.u8  N 4096   Ctrl+C: end"},
  };
  std::string out = "the text of before";
  for (const Case& c : cases) {
    FormatCaption(c.facts, out);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(SafeCaption, ControlsAndBrokenUtf8BecomeQuestionMarksAndTheCutCountsCharacters) {
  struct Case {
    std::string text;
    int max_chars;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", 80, "plain"},
      {"plain", 3, "pla"},
      {"plain", 0, ""},
      // An escape sequence in a file name reaches the terminal as text, not as a command.
      {"a\x1b[2Jb\x07\x7f", 80, "a?[2Jb??"},
      // C1 controls in UTF-8 (U+009B is CSI on some terminals) are controls too.
      {"x\xc2\x9b" "1m", 80, "x?1m"},
      // Two-, three- and four-byte characters count once each.
      {"\xc3\xa9t\xc3\xa9 \xe2\xa0\x81\xf0\x9f\x8e\xb5!", 5, "\xc3\xa9t\xc3\xa9 \xe2\xa0\x81"},
      {"\xc3\xa9t\xc3\xa9 \xe2\xa0\x81\xf0\x9f\x8e\xb5!", 7,
       "\xc3\xa9t\xc3\xa9 \xe2\xa0\x81\xf0\x9f\x8e\xb5!"},
      // A lone continuation byte, a cut sequence, an overlong '/', a surrogate, past U+10FFFF.
      {"\x80" "a\xe2\xa0", 80, "?a??"},
      {"\xc0\xaf", 80, "??"},
      {"\xed\xa0\x80", 80, "???"},
      {"\xf4\x90\x80\x80", 80, "????"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeCaption(c.text, c.max_chars), c.expected) << c.text;
}

TEST(AppendCaptionRow, TheRowsMoveThenTheCutCaptionOrNothing) {
  std::string out = "frame";
  AppendCaptionRow(out, "0123456789", 24, 4);
  EXPECT_EQ(out, "frame\x1b[24;1H0123");
  for (const auto& [row, cols, caption] :
       {std::tuple{0, 80, "text"}, std::tuple{5, 0, "text"}, std::tuple{5, 80, ""}}) {
    std::string none;
    AppendCaptionRow(none, caption, row, cols);
    EXPECT_EQ(none, "") << row << " " << cols;
  }
}

}  // namespace
