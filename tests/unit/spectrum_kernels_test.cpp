// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/cpu_path.h"
#include "spectrum/fft_kernels.h"
#include "spectrum/fft_tables.h"
#include "tests/testing/spectrum_testing.h"
#include "tests/unit/spectrum_test_support.h"

namespace {

using spectrum_test::CpuPathChoice;
using spectrum_test::OfferedCpuPaths;
using spectrum_test::ScopedCpuPath;

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// c re - s im = 1 + 2^-24 + 2^-60: just above the midpoint between 1 and 1 + 2^-23. Double
// rounds it onto the midpoint (and that to 1, the even neighbour); the 80-bit sum keeps the
// 2^-60 and rounds up.
constexpr float kC = 1.0f;
constexpr float kRe = 1.0f + 0x1p-23f;
constexpr float kS = 0x1p-24f * (1.0f - 0x1p-18f);
constexpr float kIm = 1.0f + 0x1p-18f;

// A span-1 stage of one group with a zero upper input leaves the rotated lower input in the
// upper place: re[0] = c re[1] - s im[1], im[0] = c im[1] + s re[1].
std::pair<float, float> Rotated(float c, float s, float re, float im) {
  float stage_re[2] = {0.0f, re};
  float stage_im[2] = {0.0f, im};
  RunStage(stage_re, stage_im, 1, 1, &c, &s);
  return {stage_re[0], stage_im[0]};
}

TEST(SpectrumKernels, TieInDoubleIsRedoneInLongDouble) {
  const double in_double = static_cast<double>(kC) * kRe - static_cast<double>(kS) * kIm;
  ASSERT_EQ(static_cast<float>(in_double), 1.0f);  // the trap is real
  for (const CpuPathChoice& path : OfferedCpuPaths()) {
    const ScopedCpuPath on(path);
    EXPECT_EQ(Rotated(kC, kS, kRe, kIm).first, 1.0f + 0x1p-23f) << path.name;
    // The same through the other expression: c im + s re with the roles swapped.
    EXPECT_EQ(Rotated(kC, -kS, kIm, kRe).second, 1.0f + 0x1p-23f) << path.name;
    // An exact midpoint stays one: ties to even.
    EXPECT_EQ(Rotated(1.0f, 0x1p-24f, kRe, 1.0f).first, 1.0f) << path.name;
  }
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
void ExpectStagesMatchTheLongDoubleStage() {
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
    RunStage(re.data(), im.data(), span, groups, c.data(), s.data());
    for (int i = 0; i < size; ++i) {
      ASSERT_EQ(Bits(re[i]), Bits(expected_re[i])) << "span " << span << " index " << i;
      ASSERT_EQ(Bits(im[i]), Bits(expected_im[i])) << "span " << span << " index " << i;
    }
  }
}

TEST(SpectrumKernels, StagesMatchTheLongDoubleStageOnEveryPath) {
  for (const CpuPathChoice& path : OfferedCpuPaths()) {
    SCOPED_TRACE(path.name);
    const ScopedCpuPath on(path);
    ExpectStagesMatchTheLongDoubleStage();
  }
  if (ProcessorCpuPath() == CpuPath::kPortable) {
    GTEST_SKIP() << "no AVX2 on this processor: only the portable kernels ran";
  }
}

// The fast kernels of power-of-two sizes against the long double stages, with ties planted so
// that both ways out of a flagged block are taken: a tie that is exact and one that is not
// (the trap above).
struct Planted {
  std::vector<float> c, s, re, im;
};

Planted RandomStage(std::mt19937& gen, int groups, int size) {
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  Planted p{std::vector<float>(groups), std::vector<float>(groups), std::vector<float>(size),
            std::vector<float>(size)};
  for (int g = 0; g < groups; ++g) {
    p.c[g] = value(gen);
    p.s[g] = value(gen);
  }
  p.c[0] = 1.0f;  // group 0 of every stage
  p.s[0] = -0.0f;
  for (int i = 0; i < size; ++i) {
    p.re[i] = gen() % 16 == 0 ? -0.0f : value(gen);
    p.im[i] = gen() % 16 == 0 ? 0.0f : value(gen);
  }
  return p;
}

// The wide-stage kernels of the fast path that this processor can run: the AVX2 one with FMA
// (blocks of 8 butterflies, spans from 8), the AVX-512 one (blocks of 16, spans from 16), and
// the AVX-512 one's code over the emulation, where there is AVX2 and FMA to run it on.
struct WideKernel {
  const char* name;
  int width;  // butterflies a block
  void (*stage)(float* re, float* im, int32_t span, int32_t groups, const float* cos,
                const float* sin);
};

std::vector<WideKernel> OfferedWideKernels() {
  std::vector<WideKernel> kernels;
  if (ProcessorCpuPath() >= CpuPath::kAvx2Fma) {
    kernels.push_back({"avx2-fma", 8, FastWideStage});
    kernels.push_back({"avx512 emulated", 16, kEmulatedAvx512WideKernels.wide_stage});
  }
  if (ProcessorCpuPath() >= CpuPath::kAvx512) kernels.push_back({"avx512", 16, FastWideStage512});
  return kernels;
}

TEST(SpectrumKernels, FastWideStageMatchesTheLongDoubleStage) {
  if (ProcessorCpuPath() < CpuPath::kAvx2Fma) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  for (const WideKernel& kernel : OfferedWideKernels()) {
    const int64_t scalar_before = SlowWayCount(SlowWay::kScalarBlock);
    const int64_t exact_before = SlowWayCount(SlowWay::kExactFlaggedBlock);
    std::mt19937 gen(5);
    for (int span : {kernel.width, 2 * kernel.width, 256}) {
      const int groups = 1024 / span;
      Planted p = RandomStage(gen, groups, 2 * span * groups);
      // Inexact ties (the trap above) through c re - s im and through c im + s re, in the lower
      // and the upper half of a block; in group 1 too, the group whose lower inputs have zero
      // imaginary parts in a transform of real samples.
      const struct {
        int first_group;
        bool through_im;
        int lane;
      } traps[] = {{1, false, 1}, {3, false, 1}, {4, false, kernel.width - 2},
                   {5, true, kernel.width - 3}, {6, true, 2}};
      for (const auto& trap : traps) {
        for (int g = trap.first_group; g < groups; g += trap.first_group == 1 ? groups : 7) {
          const int m = 2 * g * span + span + trap.lane;
          p.c[g] = kC;
          p.s[g] = trap.through_im ? -kS : kS;
          p.re[m] = trap.through_im ? kIm : kRe;
          p.im[m] = trap.through_im ? kRe : kIm;
        }
      }
      // In the next block of group 1, a midpoint from a zero imaginary part: s (1 + 2^-6) has
      // 25 significant bits.
      if (span >= 2 * kernel.width) {
        p.re[2 * span + span + kernel.width + 2] = 1.0f + 0x1p-6f;
        p.im[2 * span + span + kernel.width + 2] = 0.0f;
      }
      for (int g = 2; g < groups; g += 7) {
        // An exact tie: (1 + 2^-23) * 1.5 = 1.5 + 2^-23 + 2^-24, a midpoint between floats,
        // with s = 0 taking nothing from it.
        p.c[g] = 1.0f + 0x1p-23f;
        p.s[g] = 0.0f;
        p.re[2 * g * span + span + 2] = 1.5f;
      }
      std::vector<float> expected_re = p.re, expected_im = p.im;
      StageInLongDouble(expected_re, expected_im, span, groups, p.c, p.s);
      kernel.stage(p.re.data(), p.im.data(), span, groups, p.c.data(), p.s.data());
      for (size_t i = 0; i < p.re.size(); ++i) {
        ASSERT_EQ(Bits(p.re[i]), Bits(expected_re[i])) << kernel.name << " span " << span << " index " << i;
        ASSERT_EQ(Bits(p.im[i]), Bits(expected_im[i])) << kernel.name << " span " << span << " index " << i;
      }
    }
    EXPECT_GT(SlowWayCount(SlowWay::kScalarBlock), scalar_before) << kernel.name;
    EXPECT_GT(SlowWayCount(SlowWay::kExactFlaggedBlock), exact_before) << kernel.name;
  }
}

// In group 1 a lane whose lower input has a zero imaginary part is exact however it looks: a
// midpoint there flags nothing, whichever lane of a block it is in.
TEST(SpectrumKernels, ZeroImaginaryInputsFlagNothing) {
  if (ProcessorCpuPath() < CpuPath::kAvx2Fma) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  std::mt19937 gen(6);
  for (const WideKernel& kernel : OfferedWideKernels()) {
    const int span = 2 * kernel.width;
    for (int lane = 0; lane < kernel.width; ++lane) {
      Planted p = RandomStage(gen, 2, 4 * span);
      p.c[1] = kC;
      p.s[1] = kS;
      const int m = 3 * span + kernel.width + lane;  // the second block of group 1
      p.re[m] = 1.0f + 0x1p-6f;  // s re has 25 significant bits: a midpoint between floats
      p.im[m] = 0.0f;
      std::vector<float> expected_re = p.re, expected_im = p.im;
      StageInLongDouble(expected_re, expected_im, span, 2, p.c, p.s);
      const int64_t scalar_before = SlowWayCount(SlowWay::kScalarBlock);
      const int64_t exact_before = SlowWayCount(SlowWay::kExactFlaggedBlock);
      kernel.stage(p.re.data(), p.im.data(), span, 2, p.c.data(), p.s.data());
      EXPECT_EQ(SlowWayCount(SlowWay::kExactFlaggedBlock), exact_before) << kernel.name << " lane " << lane;
      EXPECT_EQ(SlowWayCount(SlowWay::kScalarBlock), scalar_before) << kernel.name << " lane " << lane;
      for (size_t i = 0; i < p.re.size(); ++i) {
        ASSERT_EQ(Bits(p.re[i]), Bits(expected_re[i])) << kernel.name << " lane " << lane << " index " << i;
        ASSERT_EQ(Bits(p.im[i]), Bits(expected_im[i])) << kernel.name << " lane " << lane << " index " << i;
      }
    }
  }
}

TEST(SpectrumKernels, FastLastThreeStagesMatchTheLongDoubleStages) {
  if (ProcessorCpuPath() < CpuPath::kAvx2Fma) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  std::mt19937 gen(6);
  constexpr int n = 512;
  Planted p = RandomStage(gen, n / 2, n);
  for (int b = 5; b < n / 8; b += 11) {  // inexact ties in the span-4 stage, group b
    p.c[b] = kC;
    p.s[b] = kS;
    p.re[8 * b + 4] = kRe;
    p.im[8 * b + 4] = kIm;
  }
  // The tables of the last stages hold the same twiddles by span-4 group.
  static FftTables tables;
  for (int g = 0; g < n / 2; ++g) {
    tables.cos[g] = p.c[g];
    tables.sin[g] = p.s[g];
  }
  ArrangeLastStageTwiddles(tables, n);
  std::vector<float> expected_re = p.re, expected_im = p.im;
  StageInLongDouble(expected_re, expected_im, 4, n / 8, p.c, p.s);
  StageInLongDouble(expected_re, expected_im, 2, n / 4, p.c, p.s);
  StageInLongDouble(expected_re, expected_im, 1, n / 2, p.c, p.s);
  // The AVX2 kernel, the AVX-512 one (two chunks a vector: the ties fall in either chunk of
  // a pair) where the processor has it, and the same over the emulation.
  using LastThree = void (*)(const float*, const float*, float*, float*, int32_t,
                             const FftTables&);
  std::vector<std::pair<const char*, LastThree>> kernels = {
      {"avx2-fma", FastLastThreeStages}, {"avx512 emulated", kEmulatedAvx512WideKernels.last_three}};
  if (ProcessorCpuPath() >= CpuPath::kAvx512) kernels.push_back({"avx512", FastLastThreeStages512});
  for (const auto& [name, kernel] : kernels) {
    const int64_t before = SlowWayCount(SlowWay::kScalarBlock);
    std::vector<float> re(n), im(n);
    kernel(p.re.data(), p.im.data(), re.data(), im.data(), n, tables);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(Bits(re[i]), Bits(expected_re[i])) << name << " index " << i;
      ASSERT_EQ(Bits(im[i]), Bits(expected_im[i])) << name << " index " << i;
    }
    EXPECT_GT(SlowWayCount(SlowWay::kScalarBlock), before) << name;
  }
}

}  // namespace

// The AVX2 last three stages run two chunks side by side and keep a flagged column step whose
// lanes are exact. A tie planted in one column step (each of the 12: spans 4, 2 and 1), one lane
// (span-4 group) and one chunk at a time (the first or second of a pair, or a chunk alone):
// an inexact one (through c re - s im or c im + s re) sends that chunk, and only it, the
// long double way; an exact one is kept. Spans 2 and 1 get their tie through stages that pass
// their values on: a span-4 group with twiddle (1, 0) and zero lower inputs leaves
// [t0 t1 t2 t3 t0 t1 t2 t3], and span-2 groups of the same with t2 = t3 = 0 leave t1 as every
// span-1 lower input.
TEST(SpectrumKernels, FastLastThreeStagesTieInEveryColumnStepLaneAndChunk) {
  if (ProcessorCpuPath() < CpuPath::kAvx2Fma) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  enum Kind { kInexactRe, kInexactIm, kExactRe, kExactIm };
  struct Step {
    int span;
    int position;  // of the planted lower input within its span-4 group's 8 values
    int h;         // which group of the step within the span-4 group
  };
  const Step steps[] = {{4, 4, 0}, {4, 5, 0}, {4, 6, 0}, {4, 7, 0}, {2, 2, 0}, {2, 3, 0},
                        {2, 2, 1}, {2, 3, 1}, {1, 1, 0}, {1, 1, 1}, {1, 1, 2}, {1, 1, 3}};
  // n = 256 holds two pairs (chunks 2 and 3 are the second pair); n = 64 one chunk alone.
  const struct {
    int n;
    int chunk;
  } places[] = {{256, 2}, {256, 3}, {64, 0}};
  std::mt19937 gen(7);
  static FftTables tables;
  for (const auto& place : places) {
    for (int lane = 0; lane < 8; ++lane) {
      for (const Step& step : steps) {
        for (Kind kind : {kInexactRe, kInexactIm, kExactRe, kExactIm}) {
          const int n = place.n;
          const int b = 8 * place.chunk + lane;  // the span-4 group
          if (b == 0) continue;  // group 0's twiddle is (1, -0) in every stage
          Planted p = RandomStage(gen, n / 2, n);
          const int at = 8 * b;
          // The pass-through stages before the step.
          if (step.span <= 2) {
            p.c[b] = 1.0f;
            p.s[b] = 0.0f;
            for (int i = 4; i < 8; ++i) p.re[at + i] = p.im[at + i] = 0.0f;
          }
          if (step.span == 1) {
            for (int h = 0; h < 2; ++h) {
              p.c[2 * b + h] = 1.0f;
              p.s[2 * b + h] = 0.0f;
            }
            p.re[at + 2] = p.im[at + 2] = p.re[at + 3] = p.im[at + 3] = 0.0f;
          }
          const int group = step.span == 4 ? b : step.span == 2 ? 2 * b + step.h : 4 * b + step.h;
          const bool exact = kind == kExactRe || kind == kExactIm;
          const bool through_im = kind == kInexactIm || kind == kExactIm;
          if (exact) {
            p.c[group] = 1.0f + 0x1p-23f;  // times 1.5: a midpoint, exact in double
            p.s[group] = 0.0f;
            (through_im ? p.im : p.re)[at + step.position] = 1.5f;
          } else {
            p.c[group] = kC;
            p.s[group] = through_im ? -kS : kS;
            p.re[at + step.position] = through_im ? kIm : kRe;
            p.im[at + step.position] = through_im ? kRe : kIm;
          }
          for (int g = 0; g < n / 2; ++g) {
            tables.cos[g] = p.c[g];
            tables.sin[g] = p.s[g];
          }
          ArrangeLastStageTwiddles(tables, n);
          std::vector<float> expected_re = p.re, expected_im = p.im;
          StageInLongDouble(expected_re, expected_im, 4, n / 8, p.c, p.s);
          StageInLongDouble(expected_re, expected_im, 2, n / 4, p.c, p.s);
          StageInLongDouble(expected_re, expected_im, 1, n / 2, p.c, p.s);
          const int64_t scalar_before = SlowWayCount(SlowWay::kScalarBlock);
          const int64_t exact_before = SlowWayCount(SlowWay::kExactFlaggedBlock);
          std::vector<float> re(n), im(n);
          FastLastThreeStages(p.re.data(), p.im.data(), re.data(), im.data(), n, tables);
          const std::string where = "n " + std::to_string(n) + " chunk " +
                                    std::to_string(place.chunk) + " lane " + std::to_string(lane) +
                                    " span " + std::to_string(step.span) + " position " +
                                    std::to_string(step.position) + " h " + std::to_string(step.h) +
                                    " kind " + std::to_string(kind);
          for (int i = 0; i < n; ++i) {
            ASSERT_EQ(Bits(re[i]), Bits(expected_re[i])) << where << " index " << i;
            ASSERT_EQ(Bits(im[i]), Bits(expected_im[i])) << where << " index " << i;
          }
          ASSERT_EQ(SlowWayCount(SlowWay::kScalarBlock) - scalar_before, exact ? 0 : 1) << where;
          if (exact) {
            ASSERT_GE(SlowWayCount(SlowWay::kExactFlaggedBlock) - exact_before, 1) << where;
          }
        }
      }
    }
  }
}
