// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>

#include "core/analysis_state.h"
#include "run/exports.h"
#include "spectrum/fft.h"
#include "tests/fake/fake_platform.h"
#include "tests/unit/spectrum_test_support.h"

namespace {

TEST(ExportNames, OnlyPassNumberAndPercentAreSpecial) {
  struct Case {
    const char* pattern;
    int pass;
    const char* name;
  };
  const Case cases[] = {
      {"out.png", 3, "out.png"},         {"pass-%d.png", 1, "pass-1.png"},
      {"%d-%d.csv", 12, "12-12.csv"},    {"100%%-%d", 2, "100%-2"},
      {"%s%n%x%", 5, "%s%n%x%"},         {"%%d", 7, "%d"},
      {"%%%d", 7, "%7"},                 {"%", 1, "%"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandPassNumber(c.pattern, c.pass), c.name) << c.pattern;
}

TEST(CsvRow, MagnitudesReadBackToTheSameFloat) {
  const float values[] = {0.0f, 0.156473279f, 1.0f / 3, 89.0000076f,
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                          std::nextafter(1.0f, 2.0f)};
  for (const float m : values) {
    const std::string row = CsvRow(7, 0.2485f, m);
    const std::string text = row.substr(row.rfind(',') + 1);
    ASSERT_EQ(text.back(), '\n');
    EXPECT_EQ(std::bit_cast<uint32_t>(std::strtof(text.c_str(), nullptr)),
              std::bit_cast<uint32_t>(m))
        << row;
  }
  // The frequency with 4 decimals: 109 / 0.2485 (as a 32-bit float) = 438.6318...
  EXPECT_EQ(CsvRow(109, 0.2485f, 0.5f), "109,438.6318,0.5\n");
  EXPECT_EQ(CsvRow(-3, 0.2485f, 0.5f), "-3,-12.0724,0.5\n");
  EXPECT_EQ(CsvRow(0, 1.988f, 0.25f), "0,0.0000,0.25\n");
}

TEST(BandCsv, BinsBeyondTheArraysReadTheClampedBins) {
  fake::Reset();
  ResetAnalysisState();
  spectrum_test::SetSize(8);
  AnalysisState.RecordSpan = 1.0f;
  // Bin k holds k + 1 (real): its magnitude names it.
  for (int16_t k = 0; k < 8; ++k) AnalysisState.RealPart.Set(BitReverse(k), k + 1.0f);
  AnalysisState.RealPart.Set(8, 1000.0f);  // beyond the transform: never read
  AnalysisState.BinMagnitude = 42.0f;
  AnalysisState.MinBin = -32768;
  AnalysisState.MaxBin = 32767;
  const std::string csv = BandCsv();
  EXPECT_EQ(AnalysisState.BinMagnitude, 42.0f);  // the record is left as it was
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "bin,hz,magnitude");
  int32_t expected_bin = -32768;
  while (std::getline(lines, line)) {
    const int32_t bin = std::stoi(line);
    const float magnitude = std::strtof(line.c_str() + line.rfind(',') + 1, nullptr);
    ASSERT_EQ(bin, expected_bin);
    const int32_t read = bin < 0 ? 0 : bin > 7 ? 7 : bin;
    ASSERT_EQ(magnitude, read + 1.0f) << line;
    ++expected_bin;
  }
  EXPECT_EQ(expected_bin, 32768);
}

}  // namespace
