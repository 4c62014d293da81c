// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/numeric.h"
#include "core/run_error.h"
#include "tests/fake/fake_platform.h"

namespace {

using fake::StatusOf;

TEST(RoundToInt, TiesGoToEven) {
  struct Case {
    long double x;
    int32_t expected;
  };
  const Case cases[] = {
      {12.5L, 12},  {13.5L, 14},   {37.5L, 38},   {-2.5L, -2},        {-3.5L, -4},
      {24.85L, 25}, {497.0L, 497}, {0.49999L, 0}, {2147483647.4L, 2147483647},
      {-2147483648.5L, -2147483648},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundToInt(c.x), c.expected) << static_cast<double>(c.x);
}

TEST(RoundToInt, NonFiniteOrOutOfRangeIsError207) {
  EXPECT_EQ(StatusOf([] { RoundToInt(std::numeric_limits<long double>::infinity()); }), 207);
  EXPECT_EQ(StatusOf([] { RoundToInt(std::numeric_limits<long double>::quiet_NaN()); }), 207);
  EXPECT_EQ(StatusOf([] { RoundToInt(2147483647.5L); }), 207);
  EXPECT_EQ(StatusOf([] { TruncToInt(-2147483649.0L); }), 207);
  EXPECT_EQ(TruncToInt(-2147483648.9L), INT32_MIN);
  EXPECT_EQ(TruncToInt(-7.9L), -7);
}

TEST(Store16, OutsideSixteenBitsIsError201AndWrapWraps) {
  EXPECT_EQ(Store16(-32768), -32768);
  EXPECT_EQ(Store16(32767), 32767);
  EXPECT_EQ(StatusOf([] { Store16(32768); }), 201);
  EXPECT_EQ(StatusOf([] { Store16(-32769); }), 201);
  EXPECT_EQ(Wrap16(4 * 4096), 16384);
  EXPECT_EQ(Wrap16(10 * 4096), -24576);
  EXPECT_EQ(Wrap16(27776 - -24576), -13184);
}

TEST(Divide, ByZeroIsError200AndLnOfNonPositiveIs207) {
  EXPECT_EQ(StatusOf([] { Divide(1.0L, 0.0L); }), 200);
  EXPECT_EQ(StatusOf([] { Ln(0.0L); }), 207);
  EXPECT_EQ(StatusOf([] { Ln(-4096.0L); }), 207);
  EXPECT_EQ(Ln(4096.0L) / Ln(2.0L), 12.0L);
}

TEST(RunError, ReportNamesThePlaceWithThreeDigits) {
  CurrentPlace = "OpenDataFile";
  try {
    RunError(2);
    FAIL();
  } catch (const fake::RunEnded& e) {
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.report, "Runtime error 002 at OpenDataFile.\n");
  }
  CurrentPlace = "RunPasses";
}

// From an environment that rounds upwards, flushes subnormals and carries doubles on the x87
// unit, the start-up preparation gives back nearest rounding, subnormals and 64-bit precision,
// seen in results computed here.
TEST(FloatEnvironment, PreparationUndoesWrongSettings) {
  uint32_t csr;
  asm volatile("stmxcsr %0" : "=m"(csr));
  const uint32_t saved_csr = csr;
  uint16_t cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  const uint16_t saved_cw = cw;
  csr |= (1u << 15) | (1u << 6) | (2u << 13);  // flush-to-zero, denormals-are-zero, upwards
  asm volatile("ldmxcsr %0" : : "m"(csr));
  cw = static_cast<uint16_t>((cw & ~(3u << 8)) | (2u << 8) | (2u << 10));  // 53 bits, upwards
  asm volatile("fldcw %0" : : "m"(cw));
  EXPECT_FALSE(FloatEnvironmentHolds());

  EXPECT_TRUE(PrepareFloatEnvironment());
  EXPECT_TRUE(FloatEnvironmentHolds());
  volatile float tiny = 0x1p-126f;
  volatile float half = 0.5f;
  EXPECT_EQ(tiny * half, 0x1p-127f);          // a subnormal, not flushed
  volatile float one = 1.0f;
  volatile float third = 0x1p-25f;
  EXPECT_EQ(one + third, 1.0f);               // nearest, not upwards
  volatile long double unit = 1.0L;
  volatile long double small = 0x1p-60L;
  EXPECT_NE(unit + small, 1.0L);              // 64-bit significands

  asm volatile("ldmxcsr %0" : : "m"(saved_csr));
  asm volatile("fldcw %0" : : "m"(saved_cw));
}

}  // namespace
