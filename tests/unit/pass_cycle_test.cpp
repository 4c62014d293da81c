// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "core/analysis_state.h"
#include "run/pass_cycle.h"
#include "tests/fake/fake_platform.h"

namespace {

TEST(ProcessTime, ElapsedAndFormatted) {
  struct Case {
    ClockReading start, end;
    const char* text;
  };
  const Case cases[] = {
      {{10, 10, 59, 90}, {10, 11, 0, 5}, "0.15"},
      {{12, 0, 0, 0}, {12, 0, 1, 54}, "1.54"},
      {{12, 0, 0, 0}, {12, 0, 0, 5}, "0.05"},
      {{12, 0, 0, 0}, {12, 0, 12, 30}, "12.30"},
      {{12, 0, 0, 0}, {12, 0, 0, 0}, "0.00"},
      {{0, 0, 0, 0}, {23, 59, 59, 99}, "86399.99"},
      // Across midnight: a day is added, the report is never negative.
      {{23, 59, 59, 90}, {0, 0, 0, 10}, "0.20"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatProcessTime(ElapsedHundredths(c.start, c.end)), c.text) << c.text;
  }
}

class PassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    ResetAnalysisState();
    std::ofstream(file_, std::ios::binary) << std::string(5000, '\x80');
  }
  void TearDown() override { std::remove(file_.c_str()); }
  // One file per test process: CTest runs the tests in parallel.
  const std::string file_ =
      ::testing::TempDir() + "pass_cycle_" + std::to_string(getpid()) + ".u8";
  int Run() {
    try {
      RunOnePass();
    } catch (const fake::RunEnded& e) {
      return e.status;
    }
    return -1;
  }
};

TEST_F(PassTest, APassReportsTheProcessTimeAndWaitsForAKeyLeftForTheNextPrompt) {
  fake::SetClock({{10, 10, 59, 90}, {10, 11, 0, 5}});
  fake::Type("4096\n1\n0\nN\n0\n2000\n" + file_ + "\n4");
  ASSERT_EQ(Run(), -1);  // the pass ends at the key wait with the key still pending
  const std::string& out = fake::Output();
  EXPECT_EQ(out.find(fake::kTextMode), 0u);
  EXPECT_NE(out.find("Max FFT Freq? 2000\n"), std::string::npos);
  const std::string time_line = "\nFFT Process Time = 0.15\n";
  ASSERT_GE(out.size(), time_line.size());
  EXPECT_EQ(out.substr(out.size() - time_line.size()), time_line);
  // Silence has no peak; the caption names the band, the file without its folder, and the keys.
  EXPECT_EQ(fake::Caption(), "no peak in 0..2000 Hz  pass_cycle_" + std::to_string(getpid()) +
                                 ".u8  N 4096   Enter: next pass  Ctrl+C: end");
  // The pending key is the first character of the next pass's first answer.
  fake::Type("096\n1\n0\nN\n0\n0\n" + file_ + "\n");
  fake::Output().clear();
  EXPECT_EQ(Run(), 0);  // input ends at the key wait: a normal end
  EXPECT_NE(fake::Output().find("Number of Samples (4096,2048,1024)? 4096\n"), std::string::npos);
}

TEST_F(PassTest, ABreakDuringTheKeyWaitEndsTheRunAtTheNextPrompt) {
  fake::Type("4096\n1\n0\nN\n0\n0\n" + file_ + "\n");
  ASSERT_EQ(Run(), 0);
  fake::Output().clear();
  fake::PressBreak();
  EXPECT_EQ(Run(), 255);
  EXPECT_EQ(fake::Output(), std::string(fake::kTextMode) + "Number of Samples (4096,2048,1024)? ^C\n");
}

}  // namespace
