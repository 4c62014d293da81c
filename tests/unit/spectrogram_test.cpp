// SPDX-License-Identifier: MIT
#include "display/spectrogram.h"

#include "platform/graphics/graphics.h"
#include "spectrum/level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>


namespace {

// Every step reads back as itself through its middle level; the ends hold what lies beyond
// them; the map's lightness (Rec. 709 luma) rises from step to step within the rounding of
// its 8-bit channels, so that it prints in grey too.
TEST(LevelMap, StepsReadBackAndLightnessRises) {
  for (int s = 0; s < kMapSteps; ++s) ASSERT_EQ(MapStep(StepLevelDb(s)), s) << s;
  EXPECT_EQ(MapStep(-1000.0f), 0);
  EXPECT_EQ(MapStep(-INFINITY), 0);
  EXPECT_EQ(MapStep(NAN), 0);
  EXPECT_EQ(MapStep(kMapTopDb), kMapSteps - 1);
  EXPECT_EQ(MapStep(12.0f), kMapSteps - 1);
  EXPECT_EQ(MapStep(-60.0f), 128);
  const auto luma = [](const Rgb& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; };
  for (int s = 1; s < kMapSteps; ++s)
    EXPECT_GT(luma(kLevelMap[static_cast<size_t>(s)]), luma(kLevelMap[static_cast<size_t>(s - 1)]) - 0.8) << s;
  for (int s = 4; s < kMapSteps; ++s)
    EXPECT_GT(luma(kLevelMap[static_cast<size_t>(s)]), luma(kLevelMap[static_cast<size_t>(s - 4)])) << s;
}

SpectrogramShape Small(int width, int height, int64_t windows, int32_t low, int32_t high) {
  SpectrogramShape shape;
  shape.width = width;
  shape.height = height;
  shape.windows = windows;
  shape.min_bin = low;
  shape.max_bin = high;
  shape.record_span = 1.0f;  // bin k is k Hz
  shape.hop_seconds = 1.0L;
  shape.first_seconds = 0.5L;
  return shape;
}

// A band of one bin a row, lit at bin k in window i.
std::vector<float> Lit(size_t bins, size_t k, float magnitude) {
  std::vector<float> band(bins, 0.0f);
  band[k] = magnitude;
  return band;
}

// Ten windows in four columns: three a column in order, the last column one; each column the
// maximum of its windows bin by bin (two bins lit in two windows of a column both show).
TEST(Spectrogram, ColumnsHoldTheMaximumOfTheirWindowsBinByBin) {
  Spectrogram s(Small(4, 8, 10, 1, 8));
  EXPECT_EQ(s.WindowsPerColumn(), 3);
  const float strong = 0.5f, weak = 0.005f;  // 0 dB, -40 dB
  for (int i = 0; i < 10; ++i) {
    std::vector<float> band(8, 0.0f);
    if (i == 3) band[1] = weak;    // column 1, bin 2
    if (i == 4) band[1] = strong;  // column 1, bin 2: the maximum
    if (i == 5) band[6] = weak;    // column 1, bin 7
    if (i == 9) band[0] = strong;  // column 3, bin 1
    s.Add(band);
  }
  EXPECT_EQ(s.Columns(), 3);
  s.Finish();
  EXPECT_EQ(s.Columns(), 4);
  // Row y (0 the top) is bin 8 - y.
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 8; ++y) {
      const int bin = 8 - y;
      int want = 0;
      if (x == 1 && bin == 2) want = MapStep(0.0f);
      if (x == 1 && bin == 7) want = MapStep(-40.0f);
      if (x == 3 && bin == 1) want = MapStep(0.0f);
      EXPECT_EQ(s.StepAt(x, y), want) << x << "," << y;
    }
  }
}

// Runs of windows within a column given as their maximum make the picture that their windows
// one by one make, also where a magnitude is no number or a zero has its sign, and past the
// count: whatever the runs, cut at every column's start.
TEST(Spectrogram, RunsOfWindowsAsTheirMaximumAreTheWindowsOneByOne) {
  const int64_t windows = 23;
  std::vector<std::vector<float>> bands;
  for (int64_t i = 0; i < windows + 2; ++i) {
    std::vector<float> band(6);
    for (size_t k = 0; k < band.size(); ++k)
      band[k] = static_cast<float>((i * 7 + static_cast<int64_t>(k) * 3) % 11) / 8.0f;
    if (i % 4 == 1) band[2] = NAN;
    if (i % 5 == 2) band[4] = -0.0f;
    bands.push_back(band);
  }
  Spectrogram one(Small(5, 6, windows, 1, 6));
  for (const auto& band : bands) one.Add(band);
  one.Finish();
  for (const int64_t run : {1, 2, 3, 7}) {
    Spectrogram runs(Small(5, 6, windows, 1, 6));
    const int64_t per_column = runs.WindowsPerColumn();
    for (int64_t i = 0; i < static_cast<int64_t>(bands.size());) {
      std::vector<float> maximum(6, 0.0f);
      int64_t count = 0;
      do {
        ColumnMaximum(maximum, bands[static_cast<size_t>(i)]);
        ++count;
        ++i;
      } while (count < run && i < static_cast<int64_t>(bands.size()) && i % per_column != 0);
      runs.AddMaximum(maximum, count);
    }
    runs.Finish();
    for (int x = 0; x < 5; ++x) {
      for (int y = 0; y < 6; ++y) {
        const float a = one.LevelAt(x, y);
        const float b = runs.LevelAt(x, y);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << run << ": " << x << "," << y;
      }
    }
  }
}

// A fixed picture narrower than its windows are many stretches its columns over the pixels;
// windows past the count it was made for join its last column; none come: black (-1).
TEST(Spectrogram, StretchedColumnsAndWindowsPastTheCount) {
  Spectrogram s(Small(6, 4, 3, 1, 4));
  EXPECT_EQ(s.WindowsPerColumn(), 1);
  s.Add(Lit(4, 0, 0.5f));
  EXPECT_EQ(s.StepAt(0, 3), MapStep(0.0f));
  EXPECT_EQ(s.StepAt(1, 3), MapStep(0.0f));
  EXPECT_EQ(s.StepAt(2, 3), -1);
  s.Add(Lit(4, 1, 0.5f));
  s.Add(Lit(4, 2, 0.05f));
  s.Add(Lit(4, 3, 0.5f));  // a fourth: into the third column
  s.Finish();
  EXPECT_EQ(s.Columns(), 3);
  EXPECT_EQ(s.StepAt(5, 1), MapStep(-20.0f));
  EXPECT_EQ(s.StepAt(5, 0), MapStep(0.0f));
  EXPECT_EQ(s.StepAt(3, 2), MapStep(0.0f));
}

// The levels made at the end on any number of threads are those each column's windows give,
// read before the end as after it, the windows past the count in the last column too: level
// of row y (bin 8 - y) the greater of the levels of the column's maximum, and of the maximum of
// the windows past its count.
TEST(Spectrogram, LevelsMadeAtTheEndOnAnyThreadsAreThoseOfTheWindows) {
  const int64_t windows = 902;  // four a column: 226 columns, the last of two
  const int64_t given = windows + 5;
  const auto magnitude = [](int64_t i, size_t k) {
    if ((i + static_cast<int64_t>(k)) % 13 == 0) return 0.0f;
    return static_cast<float>((i * 37 + static_cast<int64_t>(k) * 11) % 101) / 97.0f;
  };
  std::vector<float> before;
  for (const int threads : {1, 2, 4, 9}) {
    Spectrogram s(Small(300, 8, windows, 1, 8));
    ASSERT_EQ(s.WindowsPerColumn(), 4);
    for (int64_t i = 0; i < given; ++i) {
      std::vector<float> band(8);
      for (size_t k = 0; k < band.size(); ++k) band[k] = magnitude(i, k);
      s.Add(band);
    }
    if (threads == 1) {
      for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 8; ++y) before.push_back(s.LevelAt(x, y));
    }
    s.Finish(threads);
    ASSERT_EQ(s.Columns(), 226);
    size_t at = 0;
    for (int x = 0; x < 300; ++x) {
      const int64_t column = static_cast<int64_t>(x) * 226 / 300;
      for (int y = 0; y < 8; ++y) {
        const size_t k = static_cast<size_t>(7 - y);
        const auto level_of = [&](int64_t from, int64_t to) {
          float m = 0.0f;
          for (int64_t i = from; i < to; ++i) m = std::max(m, magnitude(i, k));
          return static_cast<float>(LevelDb(m, false));
        };
        float want = level_of(column * 4, column * 4 + 4);
        if (column == 225) want = std::max(want, level_of(904, given));
        const float got = s.LevelAt(x, y);
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << threads << ": " << x << "," << y;
        // The last column is open before the end.
        const float seen = before[at++];
        if (column < 225) {
          ASSERT_EQ(std::memcmp(&got, &seen, sizeof got), 0) << x << "," << y;
        }
      }
    }
  }
}

// The waterfall keeps the newest width columns, the newest at the right, and its time axis
// moves with them.
TEST(Spectrogram, ScrollingKeepsTheNewestAtTheRight) {
  SpectrogramShape shape = Small(3, 4, 0, 1, 4);
  shape.scroll = true;
  Spectrogram s(shape);
  for (int i = 0; i < 5; ++i) {
    s.Add(Lit(4, static_cast<size_t>(i % 4), 0.5f));
    EXPECT_EQ(s.StepAt(2, 3 - i % 4), MapStep(0.0f)) << i;
    if (i < 2) {
      EXPECT_EQ(s.StepAt(0, 0), -1);
    }
  }
  EXPECT_EQ(s.StepAt(0, 1), MapStep(0.0f));  // window 2, bin 3
  EXPECT_EQ(s.StepAt(1, 0), MapStep(0.0f));  // window 3, bin 4
  // 200 windows a second apart, their middles from 0.5 s: 160 columns span 40 .. 200 s.
  SpectrogramShape wide = Small(160, 4, 0, 1, 4);
  wide.scroll = true;
  Spectrogram w(wide);
  for (int i = 0; i < 200; ++i) w.Add(Lit(4, 0, 0.5f));
  const std::vector<PictureTick> ticks = w.TimeTicks();
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].label, "2:00");
  EXPECT_EQ(ticks[0].position, 80);
}

// A bin lit shows in the row where the axis has its frequency, linear and log: the tick of
// 1 kHz stands in the row of bin 1000 (bin k is k Hz here).
TEST(Spectrogram, TheFrequencyTicksStandInTheRowsOfTheirBins) {
  for (const FrequencyScale scale : {FrequencyScale::kLinear, FrequencyScale::kLog}) {
    SpectrogramShape shape = Small(2, 200, 1, 1, 4000);
    shape.scale = scale;
    Spectrogram s(shape);
    s.Add(Lit(4000, 999, 0.5f));
    s.Finish();
    int lit = -1;
    for (int y = 0; y < 200; ++y)
      if (s.StepAt(0, y) == MapStep(0.0f)) lit = y;
    ASSERT_GE(lit, 0);
    bool found = false;
    for (const PictureTick& t : s.FrequencyTicks()) {
      if (t.label == "1 kHz") {
        EXPECT_NEAR(t.position, lit, 1) << static_cast<int>(scale);
        found = true;
      }
    }
    EXPECT_TRUE(found) << static_cast<int>(scale);
  }
}

std::vector<std::string> Labels(const std::vector<PictureTick>& ticks) {
  std::vector<std::string> labels;
  for (const PictureTick& t : ticks) labels.push_back(t.label);
  return labels;
}

// Round values in seconds, in m:ss past a minute; Hz, kHz; the legend's dB.
TEST(Spectrogram, TickLabels) {
  SpectrogramShape minute = Small(1280, 480, 962, 1, 2048);
  minute.first_seconds = 0.124L;
  minute.hop_seconds = 1024 / (4096 / 0.2485L);
  minute.record_span = 0.2485f;
  const Spectrogram a(minute);
  EXPECT_EQ(Labels(a.TimeTicks()),
            (std::vector<std::string>{"5 s", "10 s", "15 s", "20 s", "25 s", "30 s", "35 s",
                                      "40 s", "45 s", "50 s", "55 s"}));
  EXPECT_EQ(Labels(a.FrequencyTicks()),
            (std::vector<std::string>{"1 kHz", "2 kHz", "3 kHz", "4 kHz", "5 kHz", "6 kHz",
                                      "7 kHz", "8 kHz"}));
  EXPECT_EQ(Labels(a.LegendTicks()), (std::vector<std::string>{"0 dB", "-20 dB", "-40 dB",
                                                                "-60 dB", "-80 dB", "-100 dB",
                                                                "-120 dB"}));
  SpectrogramShape hour = minute;
  hour.windows = 57946;
  const Spectrogram b(hour);
  const std::vector<std::string> hours = Labels(b.TimeTicks());
  ASSERT_EQ(hours.size(), 12u);
  EXPECT_EQ(hours.front(), "5:00");
  EXPECT_EQ(hours.back(), "60:00");
  SpectrogramShape narrow = minute;
  narrow.width = 200;
  narrow.height = 100;
  narrow.min_bin = 25;
  narrow.max_bin = 75;  // bins 24.5 .. 75.5: 98.6 .. 303.8 Hz
  narrow.scale = FrequencyScale::kLog;
  const Spectrogram c(narrow);
  EXPECT_EQ(Labels(c.TimeTicks()), (std::vector<std::string>{"0:30", "1:00"}));  // to 60.05 s
  EXPECT_EQ(Labels(c.FrequencyTicks()), (std::vector<std::string>{"100 Hz", "200 Hz"}));
  SpectrogramShape seventy = minute;
  seventy.width = 640;
  seventy.windows = 1120;  // 69.8 s
  EXPECT_EQ(Labels(Spectrogram(seventy).TimeTicks()),
            (std::vector<std::string>{"0:10", "0:20", "0:30", "0:40", "0:50", "1:00"}));
}

// The picture: the plot's pixels are the map's colours of its steps, the rest of its size the
// margins.
TEST(Spectrogram, ThePictureHoldsThePlotAtItsPlace) {
  Spectrogram s(Small(20, 10, 20, 1, 10));
  for (int i = 0; i < 20; ++i) s.Add(Lit(10, static_cast<size_t>(i % 10), 0.05f));
  const RgbPicture p = s.Draw();
  ASSERT_EQ(p.width, kPictureLeft + 20 + kPictureRight);
  ASSERT_EQ(p.height, kPictureTop + 10 + kPictureBelow);
  for (int x = 0; x < 20; ++x) {
    for (int y = 0; y < 10; ++y) {
      const Rgb c = kLevelMap[static_cast<size_t>(s.StepAt(x, y))];
      const uint8_t* at =
          &p.rgb[(static_cast<size_t>(kPictureTop + y) * static_cast<size_t>(p.width) +
                  static_cast<size_t>(kPictureLeft + x)) * 3];
      ASSERT_EQ(at[0], c.r);
      ASSERT_EQ(at[1], c.g);
      ASSERT_EQ(at[2], c.b);
    }
  }
}

}  // namespace

namespace {

// The waterfall on the 640x480 surface: the plot's cells in the level colours of their steps,
// the newest column at the right edge, the axes in colour 7, the labels through outtextxy.
TEST(Spectrogram, TheWaterfallFillsTheSurface) {
  SpectrogramShape shape = Small(kWaterfallWidth, kWaterfallHeight, 0, 1, 2048);
  shape.scroll = true;
  shape.record_span = 0.2485f;
  shape.hop_seconds = 1024 / (4096 / 0.2485L);
  Spectrogram s(shape);
  for (int i = 0; i < 700; ++i) s.Add(Lit(2048, static_cast<size_t>(100 + i % 50), 0.05f));
  GraphicsSetScreen(true);
  int16_t driver = kDetect, mode = 0;
  InitGraph(&driver, &mode, "");
  s.DrawOnSurface();
  const uint8_t* pixels = GraphicsPixels();
  const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * kScreenWidth + x]; };
  for (const int x : {0, 17, kWaterfallWidth - 1}) {
    for (const int y : {0, 200, kWaterfallHeight - 1}) {
      EXPECT_EQ(at(kPictureLeft + x, kPictureTop + y), LevelColourIndex(s.StepAt(x, y))) << x << "," << y;
    }
  }
  // The newest window (699) lit bin 149 at -20 dB: a row of the right-most column.
  bool lit = false;
  for (int y = 0; y < kWaterfallHeight; ++y)
    lit = lit || at(kPictureLeft + kWaterfallWidth - 1, kPictureTop + y) == LevelColourIndex(MapStep(-20.0f));
  EXPECT_TRUE(lit);
  EXPECT_EQ(at(kPictureLeft - 1, kPictureTop + 100), 7);
  EXPECT_EQ(at(kPictureLeft + 50, kPictureTop + kWaterfallHeight), 7);
  bool seconds = false, kilohertz = false;
  for (const SurfaceText& t : GraphicsTexts()) {
    seconds = seconds || t.text.ends_with(" s");
    kilohertz = kilohertz || t.text.ends_with(" kHz");
  }
  EXPECT_TRUE(seconds && kilohertz);
}

}  // namespace
