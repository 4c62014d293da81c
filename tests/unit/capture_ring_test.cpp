// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "platform/capture/capture.h"

namespace {

// Against a queue that holds everything: the ring gives the same samples in the same order,
// and what it had no room for is exactly what it reports lost, the newest of each push.
TEST(SampleRing, KeepsOrderAndCountsWhatDidNotFit) {
  for (const size_t capacity : {1u, 7u, 480u}) {
    SampleRing ring(capacity);
    std::deque<float> expected;
    std::mt19937 random(static_cast<unsigned>(capacity));
    float next = 0;
    for (int step = 0; step < 2000; ++step) {
      std::vector<float> in(random() % (2 * capacity + 2));
      for (float& x : in) x = next++;
      const size_t room = capacity - expected.size();
      const size_t lost = ring.Push(in.data(), in.size());
      ASSERT_EQ(lost, in.size() > room ? in.size() - room : 0);
      expected.insert(expected.end(), in.begin(), in.end() - static_cast<std::ptrdiff_t>(lost));
      std::vector<float> out(random() % (capacity + 2));
      out.resize(ring.Pop(out.data(), out.size()));
      ASSERT_LE(out.size(), expected.size());
      for (const float x : out) {
        ASSERT_EQ(x, expected.front());
        expected.pop_front();
      }
      ASSERT_EQ(ring.Size(), expected.size());
    }
  }
}

}  // namespace
