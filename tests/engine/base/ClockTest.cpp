/*
 * Swaps the clock's time source for a local variable, then removes it with null and checks that
 * readings no longer follow the variable.
 */
#include <gtest/gtest.h>

#include "engine/base/Clock.h"

namespace {

TEST(Clock, ATestSourceReplacesTheSteadyClockUntilRemoved) {
  double fake = 100.0;
  engine::Clock::setSource([&fake] { return fake; });
  EXPECT_EQ(engine::Clock::now(), 100.0);
  fake = 100.5;
  EXPECT_EQ(engine::Clock::now(), 100.5);
  engine::Clock::setSource(nullptr);
  double a = engine::Clock::now();
  double b = engine::Clock::now();
  EXPECT_LE(a, b);
  EXPECT_NE(a, 100.5);
}

}  // namespace
