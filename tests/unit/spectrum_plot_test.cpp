// SPDX-License-Identifier: MIT
// The spectrum's bars and the peak label. The magnitudes come from the transform's arrays
// as MagnitudeAt gives them: with N = 8 (3 stages) bin k lies at the 3-bit reversal of k, and every
// bin from 8 on reads the value at index 7.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "display/spectrum_plot.h"
#include "display/strips.h"
#include "platform/graphics/font8x8.h"
#include "core/analysis_state.h"
#include "tests/fake/fake_platform.h"
#include "tests/unit/display_test_support.h"

namespace {

using display_test::LitPixels;
using display_test::LitRows;
using display_test::Span;

constexpr int kReversed3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class SpectrumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    ResetAnalysisState();
    AnalysisState.NumSamples = 8;
    AnalysisState.NumStages = 3;
    StartGraphics();
  }
  // Magnitudes of bins 0..7 (real parts, imaginary parts zero); bins 8 and up read bin 7's.
  void SetMagnitudes(std::vector<float> m, float peak) {
    for (int k = 0; k < 8; ++k) {
      AnalysisState.RealPart.Set(kReversed3[k], m[k]);
      AnalysisState.ImagPart.Set(kReversed3[k], 0.0f);
    }
    AnalysisState.PeakMagnitude = peak;
  }
  void Band(int16_t min_bin, int16_t max_bin) {
    AnalysisState.MinBin = min_bin;
    AnalysisState.MaxBin = max_bin;
    PlotSpectrum();
  }
};

TEST_F(SpectrumTest, BarsRiseFromTheBaselineByTheirShareOfThePeak) {
  // Half the peak: 199 * (0.4f * 1 / 2) = 39.8000006, 310 - that rounds to 270; the peak
  // reaches 310 - 79.6000012, row 230; a magnitude of 0.0 is the one pixel at the baseline.
  // A magnitude given as -2 is 2 (the root of the square).
  SetMagnitudes({0.0f, 1.0f, 2.0f, 0.0f, 0.5f, -2.0f, 0.0f, 0.0f}, 2.0f);
  Band(0, 7);
  EXPECT_EQ(LitRows(0), std::vector<int>{310});
  EXPECT_EQ(LitRows(1), Span(270, 310));
  EXPECT_EQ(LitRows(2), Span(230, 310));
  EXPECT_EQ(LitRows(3), std::vector<int>{310});
  EXPECT_EQ(LitRows(4), Span(290, 310));  // 310 - 19.9000003
  EXPECT_EQ(LitRows(5), Span(230, 310));
  EXPECT_EQ(LitRows(8), std::vector<int>{});
}

TEST_F(SpectrumTest, Bins100To739FillStrip1FromColumn100AndStrip2ToColumn99) {
  SetMagnitudes({0, 0, 0, 0, 0, 0, 0, 1.0f}, 1.0f);  // every bin from 8 on: the peak
  Band(100, 739);
  for (int x = 0; x < 640; ++x) {
    // Strip 2's bars stand on 360 and reach 280; strip 1's stand on 310 and reach 230.
    const std::vector<int> expected = x < 100 ? Span(280, 360) : Span(230, 310);
    ASSERT_EQ(LitRows(x), expected) << "column " << x;
  }
}

TEST_F(SpectrumTest, NegativeBinsShowNothing) {
  SetMagnitudes({1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 1.0f);
  Band(-5, 5);
  std::set<std::pair<int, int>> expected;
  for (int x = 0; x <= 5; ++x) {
    for (int y : Span(230, 310)) expected.insert({x, y});
  }
  EXPECT_EQ(LitPixels(), expected);
}

TEST_F(SpectrumTest, APeakOfZeroGivesBarsOfZeroHeight) {
  SetMagnitudes({0, 0, 0, 0, 0, 0, 0, 0}, 0.0f);
  Band(0, 700);
  std::set<std::pair<int, int>> expected;
  for (int k = 0; k <= 700; ++k) expected.insert({k % 640, k < 640 ? 310 : 360});
  EXPECT_EQ(LitPixels(), expected);
}

class LabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    ResetAnalysisState();
    StartGraphics();
    AnalysisState.PeakMagnitude = 1.0f;
  }
};

// The text's glyphs from our font, cell by cell from (600, 460).
std::set<std::pair<int, int>> Rendered(const std::string& text) {
  std::set<std::pair<int, int>> lit;
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph& g = kFont8x8[static_cast<size_t>(text[i] - kFontFirst)];
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        if (g[static_cast<size_t>(r)] & (0x80 >> c))
          lit.insert({600 + 8 * static_cast<int>(i) + c, 460 + r});
      }
    }
  }
  return lit;
}

TEST_F(LabelTest, ThePeakInHertzAt600x460KeptInPeakBin) {
  struct Case {
    float span;
    int16_t bin;
    int16_t hertz;
    std::string text;
  };
  const Case cases[] = {
      {0.2485f, 497, 2000, "2000"},    // 497 / 0.2485f = 2000.0000124
      {0.2485f, 25, 101, "101"},       // 100.603...
      {0.2485f, 4000, 16097, "16097"}, // five characters: columns 600..639
      {0.2485f, -497, -2000, "-2000"},
      {0.497f, 5, 10, "10"},           // 10.0603...
  };
  for (const Case& c : cases) {
    StartGraphics();
    AnalysisState.RecordSpan = c.span;
    AnalysisState.PeakBin = c.bin;
    DrawPeakLabel();
    EXPECT_EQ(AnalysisState.PeakBin, c.hertz);
    const auto lit = LitPixels();
    EXPECT_EQ(lit, Rendered(c.text)) << c.text;
    for (const auto& [x, y] : lit) {
      EXPECT_TRUE(x >= 600 && x < 600 + 8 * static_cast<int>(c.text.size()) && x <= 639 &&
                  y >= 460 && y <= 467) << c.text;
    }
  }
}

TEST_F(LabelTest, NoLabelWhenTheBandHadNoMagnitudeAboveZero) {
  // PeakBin still holds the last pass's hertz: it is neither divided again nor shown.
  AnalysisState.PeakMagnitude = 0.0f;
  AnalysisState.RecordSpan = 0.2485f;
  AnalysisState.PeakBin = 2000;
  DrawPeakLabel();
  EXPECT_EQ(AnalysisState.PeakBin, 2000);
  EXPECT_TRUE(LitPixels().empty());
}

TEST_F(LabelTest, AValueBeyondPeakBinIsError201) {
  // The one bin 8143 of a band at 32767 Hz: 8143 / 0.2485f rounds to 32769.
  AnalysisState.RecordSpan = 0.2485f;
  AnalysisState.PeakBin = 8143;
  EXPECT_EQ(display_test::StatusOf(DrawPeakLabel), 201);
  EXPECT_TRUE(LitPixels().empty());
}

}  // namespace
