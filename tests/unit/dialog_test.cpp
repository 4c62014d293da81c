// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "core/analysis_state.h"
#include "run/dialog.h"
#include "core/run_error.h"
#include "tests/fake/fake_platform.h"

namespace {

// Runs the parameter dialog on typed answers and checks the text it writes, the fields it stores
// in AnalysisState, and the status and report when the run ends early. Ask queues the answers,
// calls AskParameters and turns a fake::RunEnded into its status; -1 means that the dialog came to
// its end. Tests that loop over rows call fake::Reset before each Ask to start afresh. The integer
// parser is tested separately, without the fixture.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    ResetAnalysisState();
    // The report of a failed run names this place, and FailuresEndTheRunWithTheirReport compares
    // that text.
    CurrentPlace = "AskParameters";
  }
  // CurrentPlace is global, so it is set to "RunPasses" again for the tests that follow.
  void TearDown() override { CurrentPlace = "RunPasses"; }

  // Runs the dialog on the typed answers; the status of the end of the run, or -1.
  int Ask(const std::string& answers) {
    fake::Type(answers);
    try {
      AskParameters();
    } catch (const fake::RunEnded& e) {
      report_ = e.report;
      return e.status;
    }
    return -1;
  }
  // Written only when a run ends early; after a -1 it still holds whatever was there before.
  std::string report_;
};

TEST(ParseIntegerAnswer, Forms) {
  struct Case {
    const char* line;
    IntegerAnswer::Kind kind;
    int32_t value;
  };
  using K = IntegerAnswer::Kind;
  // Leading blanks are skipped and a blank ends the number, so "4 096" is 4. Decimal digits may
  // reach 2147483647 with either sign, which rules out -2147483648. Hexadecimal digits fill a
  // 32-bit pattern instead: $80000000 is INT32_MIN and $FFFFFFFF is -1, but a ninth significant
  // digit is invalid.
  const Case cases[] = {
      {"4096", K::kOk, 4096},
      {"+4096", K::kOk, 4096},
      {"-12", K::kOk, -12},
      {"   2048", K::kOk, 2048},
      {"4096 1024", K::kOk, 4096},
      {"$800", K::kOk, 2048},
      {"$fF", K::kOk, 255},
      {"-$10", K::kOk, -16},
      {"$FFFFFFFF", K::kOk, -1},
      {"$80000000", K::kOk, INT32_MIN},
      {"2147483647", K::kOk, 2147483647},
      {"-2147483647", K::kOk, -2147483647},
      {"40000", K::kOk, 40000},
      {"", K::kBlank, 0},
      {"    ", K::kBlank, 0},
      {"4096,", K::kInvalid, 0},
      {"x", K::kInvalid, 0},
      {"12a", K::kInvalid, 0},
      {"+", K::kInvalid, 0},
      {"-", K::kInvalid, 0},
      {"$", K::kInvalid, 0},
      {"+$", K::kInvalid, 0},
      {"$100000000", K::kInvalid, 0},
      {"$1G", K::kInvalid, 0},
      {"2147483648", K::kInvalid, 0},
      {"-2147483648", K::kInvalid, 0},
      {"99999999999999999999", K::kInvalid, 0},
      {"--5", K::kInvalid, 0},
      {"4 096", K::kOk, 4},
  };
  for (const Case& c : cases) {
    const IntegerAnswer a = ParseIntegerAnswer(c.line);
    EXPECT_EQ(a.kind, c.kind) << '"' << c.line << '"';
    // The value is compared only for a valid number; the zeros in the other rows are fillers.
    if (c.kind == K::kOk) {
      EXPECT_EQ(a.value, c.value) << '"' << c.line << '"';
    }
  }
}

TEST_F(DialogTest, TranscriptOfATypicalPass) {
  ASSERT_EQ(Ask("4096\n1\n0\nN\n100\n2000\n"), -1);
  // The typed answers are echoed, so they are part of the transcript. The range runs from 1 / T to
  // 2048 / T: with T = 0.2485 these are 4.02 and 8241.4, printed rounded.
  EXPECT_EQ(fake::Output(),
            "Number of Samples (4096,2048,1024)? 4096\n"
            "DataSkips (1,2,3,4)? 1\n"
            "Offset Samples (0..23680)? 0\n"
            "Normal or Squared FFT (N/S)? N\n"
            "FFT Range = 4 Hz to 8241 Hz\n"
            "Min FFT Freq? 100\n"
            "Max FFT Freq? 2000\n");
  const AnalysisRecord& st = AnalysisState;
  EXPECT_EQ(st.NumSamples, 4096);
  EXPECT_EQ(st.NumStages, 12);
  EXPECT_EQ(st.RecordSpan, 0.2485f);
  EXPECT_EQ(st.FftKindAnswer, 'N');
  EXPECT_EQ(st.FftKind, 1);
  EXPECT_EQ(st.MinBin, 25);   // RoundToInt(24.85)
  EXPECT_EQ(st.MaxBin, 497);  // RoundToInt(497.0)
}

// T, the printed range and the largest offset for every offered choice.
TEST_F(DialogTest, OfferedChoices) {
  struct Row {
    int n, skips;
    char kind;
    long double t;
    int low, high, largest;
  };
  // T grows with n * skips and doubles for 'S'. For 2048, 3, 'N' it is 0.2485 * 6144 / 4096 =
  // 0.37275; 1 / T = 2.68 prints as 3 and 1024 / T = 2747.2 as 2747. The largest offset is 27776 -
  // n * skips, here 21632, whatever the kind.
  const Row rows[] = {
      {4096, 1, 'N', 0.2485L, 4, 8241, 23680},   {4096, 1, 'S', 0.497L, 2, 4121, 23680},
      {4096, 2, 'N', 0.497L, 2, 4121, 19584},    {4096, 2, 'S', 0.994L, 1, 2060, 19584},
      {4096, 3, 'N', 0.7455L, 1, 2747, 15488},   {4096, 3, 'S', 1.491L, 1, 1374, 15488},
      {4096, 4, 'N', 0.994L, 1, 2060, 11392},    {4096, 4, 'S', 1.988L, 1, 1030, 11392},
      {2048, 1, 'N', 0.12425L, 8, 8241, 25728},  {2048, 1, 'S', 0.2485L, 4, 4121, 25728},
      {2048, 2, 'N', 0.2485L, 4, 4121, 23680},   {2048, 2, 'S', 0.497L, 2, 2060, 23680},
      {2048, 3, 'N', 0.37275L, 3, 2747, 21632},  {2048, 3, 'S', 0.7455L, 1, 1374, 21632},
      {2048, 4, 'N', 0.497L, 2, 2060, 19584},    {2048, 4, 'S', 0.994L, 1, 1030, 19584},
      {1024, 1, 'N', 0.062125L, 16, 8241, 26752}, {1024, 1, 'S', 0.12425L, 8, 4121, 26752},
      {1024, 2, 'N', 0.12425L, 8, 4121, 25728},  {1024, 2, 'S', 0.2485L, 4, 2060, 25728},
      {1024, 3, 'N', 0.186375L, 5, 2747, 24704}, {1024, 3, 'S', 0.37275L, 3, 1374, 24704},
      {1024, 4, 'N', 0.2485L, 4, 2060, 23680},   {1024, 4, 'S', 0.497L, 2, 1030, 23680},
  };
  for (const Row& r : rows) {
    fake::Reset();
    // The offset and both band edges are answered with 0, as they have no part in the values
    // checked here.
    const std::string answers = std::to_string(r.n) + "\n" + std::to_string(r.skips) + "\n0\n" +
                                r.kind + "\n0\n0\n";
    ASSERT_EQ(Ask(answers), -1);
    const std::string& out = fake::Output();
    const std::string where = std::to_string(r.n) + "/" + std::to_string(r.skips) + r.kind;
    EXPECT_NE(out.find("Offset Samples (0.." + std::to_string(r.largest) + ")? "),
              std::string::npos)
        << where;
    EXPECT_NE(out.find("FFT Range = " + std::to_string(r.low) + " Hz to " +
                       std::to_string(r.high) + " Hz\n"),
              std::string::npos)
        << where;
    // T within the rounding of its 32-bit storage, evaluated independently in long double.
    EXPECT_NEAR(static_cast<double>(AnalysisState.RecordSpan), static_cast<double>(r.t),
                static_cast<double>(r.t) * 1.2e-7)
        << where;
    EXPECT_EQ(AnalysisState.NumStages, r.n == 4096 ? 12 : r.n == 2048 ? 11 : 10);
  }
}

TEST_F(DialogTest, AnEmptyLineIsSkippedWithoutANewPrompt) {
  ASSERT_EQ(Ask("\n   \n4096\n1\n0\nn\n0\n0\n"), -1);
  // rfind with position 0 can match only at the start, so this tests that the output begins with
  // the text. The blank lines are echoed, and the first prompt is not repeated.
  EXPECT_EQ(fake::Output().rfind("Number of Samples (4096,2048,1024)? \n   \n4096\n"
                                 "DataSkips (1,2,3,4)? ",
                                 0),
            0u);
  EXPECT_EQ(AnalysisState.NumSamples, 4096);
}

TEST_F(DialogTest, KindAnswers) {
  struct Case {
    const char* answer;  // the kind line and what follows it
    char stored;
    int16_t kind;
  };
  // Only the first character decides: 'S' or 's' gives kind 0, anything else 1, so a blank before
  // the s already means normal. An empty line stores character 13, the carriage return.
  const Case cases[] = {
      {"S\n", 'S', 0}, {"s\n", 's', 0},  {"sn\n", 's', 0}, {" s\n", ' ', 1},
      {"x\n", 'x', 1}, {"N\n", 'N', 1},  {"\nanything\n", 13, 1},
  };
  for (const Case& c : cases) {
    fake::Reset();
    ASSERT_EQ(Ask(std::string("4096\n1\n0\n") + c.answer + "0\n0\n"), -1) << c.answer;
    EXPECT_EQ(AnalysisState.FftKindAnswer, c.stored) << c.answer;
    EXPECT_EQ(AnalysisState.FftKind, c.kind) << c.answer;
  }
  // The line after an empty kind answer is read and discarded before the range is written.
  EXPECT_NE(fake::Output().find("(N/S)? \nanything\nFFT Range = 4 Hz to 8241 Hz\n"),
            std::string::npos);
}

TEST_F(DialogTest, FailuresEndTheRunWithTheirReport) {
  struct Case {
    const char* answers;
    int status;
  };
  // 106 is for text that is no valid 32-bit integer, 201 for an integer that does not fit in 16
  // bits: 99999999999 gives the first, 40000 the second. The -1 row must run to its end.
  const Case cases[] = {
      {"4096,\n", 106},
      {"40000\n", 201},
      {"-40000\n", 201},
      {"abc\n", 106},
      {"4096\n1\n0\nN\n0\n99999999999\n", 106},
      {"0\n", 207},                 // ln 0
      {"-4096\n", 207},             // ln of a negative size
      {"4096\n0\n0\nN\n", 200},     // DataSkips 0 makes T zero
      {"1\n1\n0\nN\n32767\n0\n", -1},  // tiny sizes are accepted
      {"4096\n", 100},              // input ends inside a line input
  };
  for (const Case& c : cases) {
    fake::Reset();
    EXPECT_EQ(Ask(c.answers), c.status) << c.answers;
    if (c.status > 0) {
      char expected[64];
      // The status is padded to three digits, and the place is the one set in SetUp.
      std::snprintf(expected, sizeof expected, "Runtime error %03d at AskParameters.\n",
                    c.status);
      EXPECT_EQ(report_, expected) << c.answers;
    }
  }
}

TEST_F(DialogTest, TheLargestOffsetWrapsInSixteenBits) {
  // 4096 * 10 = 40960 is beyond 16 bits, but 27776 - 40960 = -13184 fits and is printed. The
  // negative limit does not end the dialog, and offset 0 is accepted.
  ASSERT_EQ(Ask("4096\n10\n0\nN\n0\n0\n"), -1);
  EXPECT_NE(fake::Output().find("Offset Samples (0..-13184)? "), std::string::npos);
}

TEST_F(DialogTest, BandEdgesBecomeBinsAndMayCross) {
  // 2000 * 0.2485 = 497 and -100 * 0.2485 = -24.85, rounded to -25. Neither the sign nor the order
  // is refused, so code that walks the band must expect MinBin above MaxBin and negative bins.
  ASSERT_EQ(Ask("4096\n1\n0\nN\n2000\n-100\n"), -1);
  EXPECT_EQ(AnalysisState.MinBin, 497);
  EXPECT_EQ(AnalysisState.MaxBin, -25);
}

}  // namespace
