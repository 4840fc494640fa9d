// Writes of any length leave the period buffer as whole periods of one length, every frame once
// and in order, the rest kept for the next write.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/sound/PeriodBuffer.h"

using engine::sound::PeriodBuffer;

namespace {

TEST(PeriodBufferTest, WritesOfAnyLengthComeOutAsWholePeriodsInOrder) {
  struct Case {
    size_t period;
    std::vector<size_t> writes;  // frames per write
  };
  const Case cases[] = {
      {4, {3, 6, 1, 2, 0, 9}},  // short, straddling and exact writes, one empty
      {735, {734, 736, 735, 2205, 1}},
      {1, {5}},
  };
  for (const Case& c : cases) {
    PeriodBuffer buffer(c.period);
    std::vector<int16_t> out;  // the periods' samples, one after the other
    int16_t next = 0;
    size_t total = 0;
    for (size_t frames : c.writes) {
      std::vector<int16_t> write;
      for (size_t i = 0; i < frames * 2; ++i) write.push_back(next++);
      total += frames;
      const int16_t* samples = write.data();
      size_t left = frames;
      while (buffer.fill(samples, left))
        out.insert(out.end(), buffer.period(), buffer.period() + c.period * 2);
      EXPECT_EQ(left, 0u);
    }
    const size_t whole = total / c.period * c.period;
    ASSERT_EQ(out.size(), whole * 2) << "period " << c.period;
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], int16_t(i)) << "sample " << i;
  }
}

}  // namespace
