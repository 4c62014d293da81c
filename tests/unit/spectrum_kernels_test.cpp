// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "spectrum/fft_kernels.h"

namespace {

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// c re - s im = 1 + 2^-24 + 2^-60: just above the midpoint between 1 and 1 + 2^-23. Double
// rounds it onto the midpoint (and that to 1, the even neighbour); the 80-bit sum keeps the
// 2^-60 and rounds up.
constexpr float kC = 1.0f;
constexpr float kRe = 1.0f + 0x1p-23f;
constexpr float kS = 0x1p-24f * (1.0f - 0x1p-18f);
constexpr float kIm = 1.0f + 0x1p-18f;

TEST(SpectrumKernels, TieInDoubleIsRedoneInLongDouble) {
  const double in_double = static_cast<double>(kC) * kRe - static_cast<double>(kS) * kIm;
  ASSERT_EQ(static_cast<float>(in_double), 1.0f);  // the trap is real
  EXPECT_EQ(RotatedRe(kC, kS, kRe, kIm), 1.0f + 0x1p-23f);
  // The same through the other expression: c im + s re with the roles swapped.
  EXPECT_EQ(RotatedIm(kC, -kS, kIm, kRe), 1.0f + 0x1p-23f);
  // An exact midpoint stays one: ties to even.
  EXPECT_EQ(RotatedRe(1.0f, 0x1p-24f, kRe, 1.0f), 1.0f);
}

// One stage in long double, as the transform defines it.
void StageInLongDouble(std::vector<float>& re, std::vector<float>& im, int span, int groups,
                       const std::vector<float>& c, const std::vector<float>& s) {
  for (int g = 0; g < groups; ++g) {
    for (int j = 2 * g * span; j < 2 * g * span + span; ++j) {
      const int m = j + span;
      const float tr = re[j];
      const float ti = im[j];
      const float xr = static_cast<float>(static_cast<long double>(c[g]) * re[m] -
                                          static_cast<long double>(s[g]) * im[m]);
      const float xi = static_cast<float>(static_cast<long double>(c[g]) * im[m] +
                                          static_cast<long double>(s[g]) * re[m]);
      re[j] = static_cast<float>(static_cast<long double>(tr) + xr);
      im[j] = static_cast<float>(static_cast<long double>(ti) + xi);
      re[m] = static_cast<float>(static_cast<long double>(tr) - xr);
      im[m] = static_cast<float>(static_cast<long double>(ti) - xi);
    }
  }
}

// Every stage shape (spans 1, 2, 3, 4, 8, 64, with a tie planted in some groups), random full
// precision values and signed zeros, against the long double stage.
void ExpectStagesMatchTheLongDoubleStage(decltype(&RunStagePortable) kernel) {
  std::mt19937 gen(4);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (int span : {1, 2, 3, 4, 8, 64}) {
    const int groups = 2048 / span / 2 + 1;
    const int size = groups * 2 * span;
    std::vector<float> c(groups), s(groups), re(size), im(size);
    for (int g = 0; g < groups; ++g) {
      c[g] = value(gen);
      s[g] = value(gen);
    }
    for (int i = 0; i < size; ++i) {
      re[i] = gen() % 16 == 0 ? -0.0f : value(gen);
      im[i] = gen() % 16 == 0 ? 0.0f : value(gen);
    }
    for (int g = 0; g < groups; g += 5) {  // the tie of the test above in group g
      c[g] = kC;
      s[g] = kS;
      re[2 * g * span + span] = kRe;
      im[2 * g * span + span] = kIm;
    }
    std::vector<float> expected_re = re, expected_im = im;
    StageInLongDouble(expected_re, expected_im, span, groups, c, s);
    kernel(re.data(), im.data(), span, groups, c.data(), s.data());
    for (int i = 0; i < size; ++i) {
      ASSERT_EQ(Bits(re[i]), Bits(expected_re[i])) << "span " << span << " index " << i;
      ASSERT_EQ(Bits(im[i]), Bits(expected_im[i])) << "span " << span << " index " << i;
    }
  }
}

TEST(SpectrumKernels, PortableStagesMatchTheLongDoubleStage) {
  ExpectStagesMatchTheLongDoubleStage(RunStagePortable);
}

TEST(SpectrumKernels, Avx2StagesMatchTheLongDoubleStage) {
  if (!Avx2Available()) GTEST_SKIP() << "no AVX2 on this processor: only the portable kernel runs";
  ExpectStagesMatchTheLongDoubleStage(RunStageAvx2);
}

}  // namespace
