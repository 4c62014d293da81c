// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/analysis_state.h"
#include "signal/conditioning.h"
#include "spectrum/fft.h"
#include "spectrum/fft_tables.h"
#include "spectrum/magnitude.h"
#include "spectrum/peak.h"
#include "tests/fake/fake_platform.h"
#include "tests/testing/spectrum_testing.h"
#include "tests/unit/spectrum_test_support.h"

namespace {

using spectrum_test::ConditionRandom;
using spectrum_test::CpuPathChoice;
using spectrum_test::OfferedCpuPaths;
using spectrum_test::ScopedCpuPath;
using spectrum_test::SetSize;

class PeakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    ResetAnalysisState();
  }
  // Puts re + i im at bin k's bit-reversed position.
  static void SetBin(int16_t k, float re, float im) {
    AnalysisState.RealPart.Set(static_cast<size_t>(BitReverse(k)), re);
    AnalysisState.ImagPart.Set(static_cast<size_t>(BitReverse(k)), im);
  }
  static void Band(int16_t min_bin, int16_t max_bin) {
    AnalysisState.MinBin = min_bin;
    AnalysisState.MaxBin = max_bin;
  }
  // Bin k's magnitude in long double from what the arrays hold, as its bits.
  static uint32_t ExpectedBits(int16_t k) {
    const long double re = AnalysisState.RealPart[BitReverse(k)];
    const long double im = AnalysisState.ImagPart[BitReverse(k)];
    return std::bit_cast<uint32_t>(static_cast<float>(std::sqrt(im * im + re * re)));
  }
  // The lowest bin of the largest magnitude of min_bin..max_bin, bin by bin with a strict
  // comparison (-1 for none), and that magnitude.
  static std::pair<int16_t, float> ExpectedPeak(int16_t min_bin, int16_t max_bin) {
    float largest = 0.0f;
    int16_t expected = -1;
    for (int16_t k = min_bin; k <= max_bin; ++k) {
      const float magnitude = std::bit_cast<float>(ExpectedBits(k));
      if (magnitude > largest) {
        largest = magnitude;
        expected = k;
      }
    }
    return {expected, largest};
  }
  // Every magnitude BandMagnitudes gives against ExpectedBits.
  static void ExpectBandMagnitudes(const std::string& where) {
    const std::span<const float> band = BandMagnitudes();
    ASSERT_EQ(static_cast<int>(band.size()), AnalysisState.MaxBin - AnalysisState.MinBin + 1) << where;
    for (int16_t k = AnalysisState.MinBin; k <= AnalysisState.MaxBin; ++k) {
      ASSERT_EQ(std::bit_cast<uint32_t>(band[static_cast<size_t>(k - AnalysisState.MinBin)]),
                ExpectedBits(k))
          << where << " bin " << k;
    }
  }
};

TEST_F(PeakTest, MagnitudeOfExactValues) {
  SetSize(8);
  SetBin(3, 3.0f, -4.0f);
  MagnitudeAt(3);
  EXPECT_EQ(AnalysisState.BinMagnitude, 5.0f);
  SetBin(1, 0.0f, 0.0f);
  MagnitudeAt(1);
  EXPECT_EQ(AnalysisState.BinMagnitude, 0.0f);
}

TEST_F(PeakTest, EqualMagnitudesGoToTheLowerBin) {
  SetSize(8);
  SetBin(1, 1.0f, 1.0f);
  SetBin(3, 3.0f, 4.0f);
  SetBin(5, -4.0f, 3.0f);
  AnalysisState.PeakBin = 77;
  Band(0, 7);
  FindPeak();
  EXPECT_EQ(AnalysisState.PeakBin, 3);
  EXPECT_EQ(AnalysisState.PeakMagnitude, 5.0f);
}

// The band's maximum and its lowest bin are searched eight bins at a time: bins just outside
// the band (larger ones, equal ones) count for nothing, however the band meets those steps.
TEST_F(PeakTest, BinsAroundTheBandCountForNothing) {
  struct Case {
    int16_t min_bin, max_bin;
    int16_t expected;
  };
  // Equal largest magnitudes 5.0 at bins 13, 21, 37; 13.0 at bins 2 and 41; 17.0 at bin 63.
  const Case table[] = {
      {5, 40, 13}, {13, 13, 13}, {14, 40, 21}, {22, 37, 37}, {3, 40, 13},
      {0, 12, 2},  {38, 62, 41}, {42, 62, 44}, {14, 20, 14},
  };
  for (const Case& c : table) {
    SetSize(64);
    for (int16_t k = 0; k < 64; ++k) SetBin(k, 0.0f, static_cast<float>(k % 5) * 0.25f);
    for (int16_t k : {13, 21, 37}) SetBin(k, 3.0f, 4.0f);
    for (int16_t k : {2, 41}) SetBin(k, 5.0f, 12.0f);
    SetBin(63, 8.0f, 15.0f);
    Band(c.min_bin, c.max_bin);
    const auto [expected, largest] = ExpectedPeak(c.min_bin, c.max_bin);
    ASSERT_EQ(expected, c.expected) << c.min_bin << ".." << c.max_bin;  // the table itself
    FindPeak();
    EXPECT_EQ(AnalysisState.PeakBin, c.expected) << c.min_bin << ".." << c.max_bin;
    EXPECT_EQ(AnalysisState.PeakMagnitude, largest) << c.min_bin << ".." << c.max_bin;
  }
}

// A band of most of 0..N/2 takes the magnitudes of bins 0..N/2 - 1 from the positions in
// storage order, tile by tile; other bands gather theirs bin by bin. At every size, for bands
// on either side of that choice, the peak and every magnitude are those of the long double
// evaluation, bin by bin. Values are drawn so that about one in six roots lies at a float
// midpoint's margin (the tile redone in long double) and equal magnitudes meet in the band.
TEST_F(PeakTest, BandMagnitudesAtEverySize) {
  std::mt19937 gen(9);
  std::uniform_real_distribution<float> value(0.5f, 1.0f);
  int64_t low_half_redone = 0;
  for (int16_t n = 32; n <= 4096; n = static_cast<int16_t>(2 * n)) {
    SetSize(n);
    const int16_t half = static_cast<int16_t>(n / 2);
    struct BandCase {
      int16_t min_bin, max_bin;
    };
    const BandCase bands[] = {{0, half},
                              {0, static_cast<int16_t>(half - 1)},
                              {1, half},
                              {static_cast<int16_t>(half - n / 8 + 1), half},  // just wide enough
                              {static_cast<int16_t>(half - n / 8 + 2), half},  // just too narrow
                              {0, static_cast<int16_t>(n - 1)}};
    for (const BandCase& band : bands) {
      for (int16_t k = 0; k < n; ++k) {
        // Magnitudes below 1.5, under the two largest.
        const float re = std::ldexp(value(gen), static_cast<int>(gen() % 30) - 30);
        float im = std::ldexp(value(gen), static_cast<int>(gen() % 30) - 30);
        if (gen() % 6 == 0) {
          // The root half a float unit above re.
          const long double half_ulp = std::ldexp(1.0L, std::ilogb(re) - 24);
          im = static_cast<float>(std::sqrt(2.0L * re * half_ulp));
        }
        SetBin(k, re, im);
      }
      // The largest magnitude twice, at bins near either end of the band.
      SetBin(static_cast<int16_t>(band.min_bin + 1), 3.0f, 4.0f);
      SetBin(static_cast<int16_t>(band.max_bin - 1), -4.0f, 3.0f);
      const int16_t expected = ExpectedPeak(band.min_bin, band.max_bin).first;
      ASSERT_EQ(expected, band.min_bin + 1);  // the fixture itself
      Band(band.min_bin, band.max_bin);
      const int64_t before = SlowWayCount(SlowWay::kLongDoubleMagnitude);
      FindPeak();
      if (band.min_bin == 0 && band.max_bin == half && n >= 64) {
        low_half_redone += SlowWayCount(SlowWay::kLongDoubleMagnitude) - before;
      }
      EXPECT_EQ(AnalysisState.PeakBin, expected) << n << " " << band.min_bin << ".." << band.max_bin;
      EXPECT_EQ(AnalysisState.PeakMagnitude, 5.0f);
      ExpectBandMagnitudes(std::to_string(n) + " " + std::to_string(band.min_bin) + ".." +
                           std::to_string(band.max_bin));
      for (int16_t k = 0; k < n; ++k) {
        MagnitudeAt(k);
        ASSERT_EQ(std::bit_cast<uint32_t>(AnalysisState.BinMagnitude), ExpectedBits(k))
            << n << " " << band.min_bin << ".." << band.max_bin << " bin " << k;
      }
    }
  }
  EXPECT_GT(low_half_redone, 0);
}

// Below the normal floats the midpoints are not where the vector test looks for them: such
// magnitudes are taken in long double on either way of filling the band.
TEST_F(PeakTest, TinyMagnitudesAreTakenInLongDouble) {
  std::mt19937 gen(10);
  for (int16_t n : {64, 1024}) {
    SetSize(n);
    for (const auto& [min_bin, max_bin] : {std::pair{0, n / 2}, std::pair{3, 7}}) {
      for (int16_t k = 0; k < n; ++k) {
        // Subnormal floats, none of them zero.
        const float re = std::ldexp(static_cast<float>(1 + gen() % 4096), -149);
        SetBin(k, re, std::ldexp(static_cast<float>(1 + gen() % 4096), -149));
      }
      Band(static_cast<int16_t>(min_bin), static_cast<int16_t>(max_bin));
      const int64_t before = SlowWayCount(SlowWay::kLongDoubleMagnitude);
      FindPeak();
      EXPECT_GE(SlowWayCount(SlowWay::kLongDoubleMagnitude) - before, max_bin - min_bin + 1)
          << n << " " << max_bin;
      ExpectBandMagnitudes(std::to_string(n) + " " + std::to_string(max_bin));
      for (int16_t k = static_cast<int16_t>(min_bin); k <= max_bin; ++k) {
        MagnitudeAt(k);
        ASSERT_EQ(std::bit_cast<uint32_t>(AnalysisState.BinMagnitude), ExpectedBits(k))
            << n << " bin " << k;
      }
    }
  }
}

TEST_F(PeakTest, BandsWithoutAPeak) {
  SetSize(1024);
  ConditionRandom(1, false);
  // Bin 0 alone, above zero: it is the peak.
  AnalysisState.RealPart.Set(0, 0.25f);
  Band(0, 0);
  AnalysisState.PeakBin = 77;
  FindPeak();
  EXPECT_EQ(AnalysisState.PeakBin, 0);
  EXPECT_EQ(AnalysisState.PeakMagnitude, 0.25f);
  // An empty band: no bin at all, PeakBin kept.
  Band(10, 9);
  AnalysisState.PeakBin = 77;
  FindPeak();
  EXPECT_EQ(AnalysisState.PeakMagnitude, 0.0f);
  EXPECT_EQ(AnalysisState.PeakBin, 77);
  // Every byte 128 in normal kind, through the conditioning: all magnitudes 0.0, PeakBin kept.
      std::fill(AnalysisState.SampleBuffer.begin(), AnalysisState.SampleBuffer.end(),
            ByteToSample(128));
  AnalysisState.DataSkips = 1;
  AnalysisState.OffsetSamples = 0;
  AnalysisState.FftKind = 1;
  ConditionSamples();
  ComputeFft();
  Band(0, 512);
  FindPeak();
  EXPECT_EQ(AnalysisState.PeakMagnitude, 0.0f);
  EXPECT_EQ(AnalysisState.PeakBin, 77);
}

// Past N/2 the bins are the mirror images of the lower ones (same magnitude up to rounding,
// found along other paths of the transform); past N - 1 they all read index N - 1, and a
// negative bin reads bin 0.
TEST_F(PeakTest, BandPastHalfTheSize) {
  constexpr int16_t n = 1024;
  SetSize(n);
  ConditionRandom(2, false);
  for (int t = 0; t < n; ++t) {
    AnalysisState.RealPart.Set(t, AnalysisState.RealPart[t] + static_cast<float>(
        std::cos(2.0L * kPi * static_cast<long double>((100 * t) % n) / n) / n));
  }
  ComputeFft();
  Band(0, n / 2);
  FindPeak();
  EXPECT_EQ(AnalysisState.PeakBin, 100);
  Band(n / 2 + 1, n + 20);
  FindPeak();
  EXPECT_EQ(AnalysisState.PeakBin, n - 100);
  // Bins without a place in the transform, on both sides, as MagnitudeAt reads them.
  Band(-40, n + 40);
  FindPeak();
  EXPECT_EQ(AnalysisState.PeakBin, 100);
  ExpectBandMagnitudes("-40..n + 40");

  float largest = 0.0f;
  int differing = 0;
  for (int16_t k = 1; k < n / 2; ++k) {
    MagnitudeAt(k);
    const float low = AnalysisState.BinMagnitude;
    MagnitudeAt(static_cast<int16_t>(n - k));
    const float high = AnalysisState.BinMagnitude;
    largest = std::max(largest, low);
    EXPECT_NEAR(low, high, 1e-7f) << k;
    differing += low != high;
  }
  EXPECT_GT(differing, 0);  // the mirror image is, as a rule, no tie

  MagnitudeAt(n - 1);
  const uint32_t last = std::bit_cast<uint32_t>(AnalysisState.BinMagnitude);
  for (int16_t k : {n, static_cast<int16_t>(n + 20), static_cast<int16_t>(32767)}) {
    MagnitudeAt(k);
    EXPECT_EQ(std::bit_cast<uint32_t>(AnalysisState.BinMagnitude), last) << k;
  }
  MagnitudeAt(0);
  const uint32_t first = std::bit_cast<uint32_t>(AnalysisState.BinMagnitude);
  MagnitudeAt(-3);
  EXPECT_EQ(std::bit_cast<uint32_t>(AnalysisState.BinMagnitude), first);
}

// The double paths of the magnitude against the 80-bit evaluation, on values whose root lies
// close to a midpoint between floats, where the two could part: a million of them, a band at a
// time through FindPeak's fill and through MagnitudeAt.
TEST_F(PeakTest, MagnitudeNearFloatMidpoints) {
  constexpr int16_t n = 4096;
  SetSize(n);
  Band(0, n - 1);
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> value(0.5f, 1.0f);
  const int64_t before = SlowWayCount(SlowWay::kLongDoubleMagnitude);
  for (int batch = 0; batch < 245; ++batch) {
    for (int16_t k = 0; k < n; ++k) {
      const float re = std::ldexp(value(gen), static_cast<int>(gen() % 40) - 30);
      // sqrt(re^2 + im^2) ~ re + im^2 / (2 re): im ~ sqrt(re ulp) puts the root half a float
      // unit above re.
      const long double half_ulp = std::ldexp(1.0L, std::ilogb(re) - 24);
      const float im = static_cast<float>(
          std::sqrt(2.0L * re * half_ulp) *
          (1.0L + std::ldexp(static_cast<long double>(static_cast<int>(gen() % 64) - 32), -30)));
      SetBin(k, re, im);
    }
    FindPeak();
    ExpectBandMagnitudes("batch " + std::to_string(batch));
    for (int16_t k = 0; k < n; ++k) {
      MagnitudeAt(k);
      ASSERT_EQ(std::bit_cast<uint32_t>(AnalysisState.BinMagnitude), ExpectedBits(k))
          << "batch " << batch << " bin " << k;
    }
  }
  EXPECT_GT(SlowWayCount(SlowWay::kLongDoubleMagnitude), before);  // the inputs reach them
}

// The band 0..N/2 on every path the processor offers (whole tiles on the vector paths, eight
// roots a vector on AVX-512), and the AVX-512 tiles over the emulation, against the 80-bit
// evaluation bin by bin, with every kind of value a lane can meet: roots at a float
// midpoint's margin, exact roots, zeros (a whole tile of them, and zero parts beside nonzero
// ones), subnormal parts with and without a normal part beside them, the largest floats
// (whose roots pass 2^127 or overflow), and equal largest magnitudes for the peak.
TEST_F(PeakTest, LowHalfOnEveryPathAndTheEmulation) {
  std::mt19937 gen(12);
  std::uniform_real_distribution<float> value(0.5f, 1.0f);
  const auto draw = [&](int kind) -> std::pair<float, float> {
    const float re = std::ldexp(value(gen), static_cast<int>(gen() % 60) - 40);
    switch (kind) {
      case 0: {  // the root half a float unit above re, give or take a few double units
        const long double half_ulp = std::ldexp(1.0L, std::ilogb(re) - 24);
        return {re, static_cast<float>(std::sqrt(2.0L * re * half_ulp) *
                                       (1.0L + std::ldexp(static_cast<long double>(
                                                   static_cast<int>(gen() % 16) - 8), -30)))};
      }
      case 1: return {0.0f, 0.0f};
      case 2: return {gen() % 2 ? re : 0.0f, gen() % 2 ? 0.0f : -re};
      case 3: return {std::ldexp(static_cast<float>(1 + gen() % 4096), -149),
                      std::ldexp(static_cast<float>(gen() % 4096), -149)};
      case 4: return {std::ldexp(static_cast<float>(1 + gen() % 4096), -149), re};
      case 5: return {gen() % 2 ? FLT_MAX : -FLT_MAX, gen() % 2 ? FLT_MAX : 0.0f};
      case 6: return {std::ldexp(value(gen), 126), std::ldexp(value(gen), 126)};
      case 7: return {3.0f * re, -4.0f * re};
      default: return {re, std::ldexp(value(gen), static_cast<int>(gen() % 60) - 40)};
    }
  };
  for (int16_t n : {64, 128, 1024, 4096}) {
    for (int round = 0; round < 4; ++round) {
      SetSize(n);
      // Round 0 of random kinds everywhere; 1 with the largest values kept out, a tile of zeros
      // and the peak twice; 2 all zeros; 3 one kind a tile.
      for (int16_t k = 0; k < n; ++k) {
        int kind = static_cast<int>(gen() % 12);
        if (round == 1 && (kind == 5 || kind == 6)) kind = 8;
        if (round == 1 && n >= 128 && (k % (n / 8)) / 8 == 1) kind = 1;  // tile 1
        if (round == 2) kind = 1;
        if (round == 3) kind = (k / 8) % 9;
        const auto [re, im] = draw(kind);
        SetBin(k, re, im);
      }
      if (round == 1) {
        SetBin(5, 0x3p30f, 0x4p30f);
        SetBin(static_cast<int16_t>(n / 2 - 3), -0x4p30f, 0x3p30f);
      }
      const std::string where = std::to_string(n) + " round " + std::to_string(round);
      Band(0, static_cast<int16_t>(n / 2));
      const auto [expected_bin, largest] = ExpectedPeak(0, static_cast<int16_t>(n / 2));
      if (round == 1) {
        ASSERT_EQ(expected_bin, 5) << where;  // the fixture itself
      }
      for (const CpuPathChoice& path : OfferedCpuPaths()) {
        const ScopedCpuPath on(path);
        AnalysisState.PeakBin = -1;
        FindPeak();
        if (round != 0) {  // a peak among infinities is wherever the first one lies
          EXPECT_EQ(AnalysisState.PeakBin, expected_bin) << where << " on " << path.name;
          EXPECT_EQ(AnalysisState.PeakMagnitude, largest) << where << " on " << path.name;
        }
        ExpectBandMagnitudes(where + " on " + path.name);
      }
      if (ProcessorCpuPath() < CpuPath::kAvx2Fma) continue;
      const FftTables& tables = FftTablesFor();
      std::vector<float> magnitude(static_cast<size_t>(n / 2), -1.0f);
      EmulatedFillLowHalf512(magnitude.data(), AnalysisState.RealPart.data(),
                             AnalysisState.ImagPart.data(), tables.reversed.data(), n);
      for (int16_t k = 0; k < n / 2; ++k) {
        ASSERT_EQ(std::bit_cast<uint32_t>(magnitude[static_cast<size_t>(k)]), ExpectedBits(k))
            << where << " emulated AVX-512, bin " << k;
      }
    }
  }
}

// What FindPeak kept serves the plot and the export only while it is the magnitudes of what
// the arrays hold, of the size and of the band: after every kind of write, and after a change
// of band or size, the band's magnitudes are those of the arrays as they are then. Each change
// moves some magnitude of the band, so a stale one is seen.
TEST_F(PeakTest, NoChangeLeavesStaleMagnitudes) {
  struct Change {
    const char* name;
    void (*change)();
  };
  const Change changes[] = {
      {"Set", [] { AnalysisState.RealPart.Set(static_cast<size_t>(BitReverse(5)), 9.0f); }},
      {"Fill", [] { AnalysisState.ImagPart.Fill(0.5f); }},
      {"assignment of values",
       [] {
         TransformArray::Values values{};
         values.fill(0.25f);
         AnalysisState.RealPart = values;
       }},
      {"assignment of an array",
       [] {
         TransformArray other = AnalysisState.RealPart;
         other.Set(static_cast<size_t>(BitReverse(3)), -6.0f);
         AnalysisState.RealPart = other;
       }},
      {"WriteTransformArrays",
       [] {
         WriteTransformArrays([](float* re, float*) { re[BitReverse(3)] = 7.0f; });
       }},
      {"ResetAnalysisState",
       [] {
         ResetAnalysisState();
         SetSize(64);
         Band(0, 32);
       }},
      {"ConditionSamples",
       [] {
         AnalysisState.DataSkips = 1;
         AnalysisState.OffsetSamples = 0;
         AnalysisState.FftKind = 1;
         for (size_t i = 0; i < 64; ++i)
           AnalysisState.SampleBuffer[i] = ByteToSample(static_cast<uint8_t>(7 * i));
         ConditionSamples();
       }},
      {"ComputeFft", [] { ComputeFft(); }},
      {"a wider band", [] { Band(0, 63); }},
      {"a band beside", [] { Band(33, 40); }},
      {"a larger size, the arrays untouched", [] { SetSize(128); }},
      {"a smaller size, the arrays untouched", [] { SetSize(32); }},
  };
  std::mt19937 gen(4);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (const Change& c : changes) {
    SetSize(64);
    Band(0, 32);
    for (int16_t k = 0; k < 128; ++k) SetBin(k, value(gen), value(gen));
    FindPeak();
    std::vector<uint32_t> kept;
    for (float magnitude : BandMagnitudes()) kept.push_back(std::bit_cast<uint32_t>(magnitude));
    c.change();
    // The change matters: some bin of the band now has another magnitude.
    bool moved = AnalysisState.MaxBin - AnalysisState.MinBin + 1 != static_cast<int>(kept.size());
    for (int16_t k = AnalysisState.MinBin; k <= AnalysisState.MaxBin && !moved; ++k) {
      moved = ExpectedBits(k) != kept[static_cast<size_t>(k - AnalysisState.MinBin)];
    }
    ASSERT_TRUE(moved) << c.name;  // the fixture itself
    ExpectBandMagnitudes(c.name);
  }
}

}  // namespace
