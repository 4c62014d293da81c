// SPDX-License-Identifier: MIT
#include "signal/conditioning.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "run/analysis_state.h"
#include "run/dialog.h"
#include "run/numeric.h"
#include "run/run_error.h"
#include "signal/loading.h"
#include "tests/fake/fake_platform.h"

namespace {

constexpr float kSentinel = 7.25f;

void Prepare(int16_t n, int16_t skips, int16_t offset, int16_t kind) {
  ResetAnalysisState();
  fake::Reset();
  AnalysisState.NumSamples = n;
  AnalysisState.DataSkips = skips;
  AnalysisState.OffsetSamples = offset;
  AnalysisState.FftKind = kind;
  AnalysisState.RealPart.fill(kSentinel);
  AnalysisState.ImagPart.fill(kSentinel);
}

TEST(ConditionSamples, ValuesOfBothKinds) {
  // Expected values as exact fractions: numerator / denominator.
  const struct {
    int16_t kind;  // 1 normal, 0 squared
    uint8_t byte;
    float numerator;
    float denominator;
  } cases[] = {
      {1, 128, 0.0f, 1.0f},       {1, 255, 127.0f, 131072.0f},  {1, 0, -1.0f, 1024.0f},
      {0, 128, -128.0f, 1024.0f}, {0, 255, -255.0f, 131072.0f}, {0, 0, 0.0f, 1.0f},
  };
  for (const auto& c : cases) {
    Prepare(1024, 1, 0, c.kind);
    AnalysisState.SampleBuffer.fill(c.byte);
    ConditionSamples();
    const float expected = c.numerator / c.denominator;
    for (int i = 0; i < 1024; ++i) {
      ASSERT_EQ(AnalysisState.RealPart[i], expected)
          << "kind " << c.kind << " byte " << int{c.byte};
      ASSERT_EQ(AnalysisState.ImagPart[i], 0.0f);
    }
    for (int i = 1024; i < kArraySize; ++i) {
      ASSERT_EQ(AnalysisState.RealPart[i], kSentinel) << "entry " << i << " was touched";
      ASSERT_EQ(AnalysisState.ImagPart[i], kSentinel) << "entry " << i << " was touched";
    }
  }
}

TEST(ConditionSamples, EveryThirdByteFromOffsetTen) {
  for (const int16_t kind : {int16_t{1}, int16_t{0}}) {
    Prepare(1024, 3, 10, kind);
    for (int j = 0; j < kSampleBufferSize; ++j)
      AnalysisState.SampleBuffer[j] = static_cast<uint8_t>(j * 5);
    ConditionSamples();
    for (int i = 0; i < 1024; ++i) {
      const int d = static_cast<uint8_t>((10 + 3 * i) * 5) - 128;
      // Both are exact in a float: integers below 2^24 over a power of two.
      const float expected = kind == 1 ? static_cast<float>(d) / 131072.0f
                                       : static_cast<float>(d * d - 16384) / 131072.0f;
      ASSERT_EQ(AnalysisState.RealPart[i], expected) << "kind " << kind << " sample " << i;
    }
  }
}

TEST(ConditionSamples, IndexOutsideTheBuffersIsError201AndTouchesNothing) {
  const struct {
    int16_t n;
    int16_t skips;
    int16_t offset;
    bool fits;
  } cases[] =
      {
          {1001, 1, 27000, true},  // last index 28000
          {4097, 1, 0, true},      // last array index 4096
          {4096, 4, 11392, true},  // the offered extreme: last index 27772
          {1024, 1, 28001, false},  {1, 1, -1, false},     {1002, 1, 27000, false},
          {4098, 1, 0, false},      {1024, -3, 10, false}, {1024, 32, 0, false},
          {2, 32767, 27000, false},  // 27000 + 32767 wraps to a negative index
      };
  for (const auto& c : cases) {
    Prepare(c.n, c.skips, c.offset, 1);
    CurrentPlace = "ConditionSamples";
    int status = -1;
    std::string report;
    try {
      ConditionSamples();
    } catch (const fake::RunEnded& e) {
      status = e.status;
      report = e.report;
    }
    const auto where = ::testing::Message()
                       << "N " << c.n << " skips " << c.skips << " offset " << c.offset;
    if (c.fits) {
      EXPECT_EQ(status, -1) << where;
      EXPECT_EQ(AnalysisState.RealPart[static_cast<size_t>(c.n - 1)], 0.0f) << where;
      continue;
    }
    EXPECT_EQ(status, 201) << where;
    EXPECT_EQ(report, "Runtime error 201 at ConditionSamples.\n") << where;
    for (int i = 0; i < kArraySize; ++i) {
      ASSERT_EQ(AnalysisState.RealPart[i], kSentinel) << where << " entry " << i;
      ASSERT_EQ(AnalysisState.ImagPart[i], kSentinel) << where << " entry " << i;
    }
  }
}

// The pass that the README offers for the example recording, through the dialog, the loader
// and the conditioning, then a plain long-double DFT of the band and the peak search's rule
// (strictly greater, 32-bit magnitudes): the label the display will show.
TEST(ExampleRecording, PeakOfTheReadmePass) {
  const std::filesystem::path example =
      std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "examples" / "tones.u8";
  ResetAnalysisState();
  fake::Reset();
  fake::Type("4096\n1\n0\nN\n0\n2000\n" + example.string() + "\n");
  AskParameters();
  OpenDataFile();
  LoadSamples();
  ConditionSamples();
  AnalysisRecord& st = AnalysisState;
  ASSERT_EQ(st.MinBin, 0);
  ASSERT_EQ(st.MaxBin, 497);

  const int n = st.NumSamples;
  std::array<long double, 4096> cosine{};
  std::array<long double, 4096> sine{};
  for (int j = 0; j < n; ++j) {
    cosine[j] = std::cos(2.0L * kPi * j / n);
    sine[j] = std::sin(2.0L * kPi * j / n);
  }
  float peak = 0.0f;
  int peak_bin = -1;
  float runner_up = 0.0f;
  for (int k = st.MinBin; k <= st.MaxBin; ++k) {
    long double re = 0.0L;
    long double im = 0.0L;
    for (int j = 0; j < n; ++j) {
      re += st.RealPart[j] * cosine[(j * k) % n];
      im -= st.RealPart[j] * sine[(j * k) % n];
    }
    const float magnitude = static_cast<float>(std::sqrt(im * im + re * re));
    if (magnitude > peak) {
      runner_up = peak;
      peak = magnitude;
      peak_bin = k;
    } else if (magnitude > runner_up) {
      runner_up = magnitude;
    }
  }
  EXPECT_EQ(peak_bin, 109);
  EXPECT_EQ(RoundToInt(peak_bin / static_cast<long double>(st.RecordSpan)), 439);
  // 40 steps of amplitude: 40 / 128 / 2 in the bin, far above every other bin of the band.
  EXPECT_NEAR(peak, 0.15625f, 0.002f);
  EXPECT_LT(runner_up, 0.5f * peak);
}

}  // namespace
