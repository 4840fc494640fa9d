// Tests the window input queue: order kept, drags in a row merged, a flood bounded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/graphics/WindowInput.h"

namespace {

using engine::graphics::WindowInput;
using engine::graphics::WindowInputQueue;
using Kind = WindowInput::Kind;

std::string describe(const WindowInput* inputs, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (!text.empty()) text += " ";
    text += std::to_string(static_cast<int>(inputs[i].kind)) + "@" + std::to_string(inputs[i].x) +
            "," + std::to_string(inputs[i].y);
  }
  return text;
}

TEST(WindowInputQueue, KeepsOrderAndMergesDragsInARow) {
  WindowInputQueue queue;
  const WindowInput pushed[] = {{Kind::kPress, 1, 2}, {Kind::kDrag, 3, 4},    {Kind::kDrag, 5, 6},
                                {Kind::kDrag, 7, 8},  {Kind::kRelease, 7, 8}, {Kind::kBackKey},
                                {Kind::kDrag, 9, 9},  {Kind::kReloadKey},     {Kind::kClose}};
  for (const WindowInput& input : pushed) queue.push(input);
  WindowInput out[16];
  // Taken in two goes: the second starts where the first stopped.
  size_t first = queue.take(out, 2);
  EXPECT_EQ(describe(out, first), "1@1,2 2@7,8");
  size_t rest = queue.take(out, 16);
  EXPECT_EQ(describe(out, rest), "3@7,8 4@0,0 2@9,9 5@0,0 6@0,0");
  EXPECT_EQ(queue.take(out, 16), 0u);
}

TEST(WindowInputQueue, AFloodIsBoundedAndLoggedOnce) {
  std::vector<std::string> lines;
  engine::LogSink old = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  WindowInputQueue queue;
  for (int i = 0; i < 3 * static_cast<int>(WindowInputQueue::kCapacity); ++i) {
    queue.push({i % 2 ? Kind::kRelease : Kind::kPress, i, 0});
  }
  EXPECT_EQ(queue.size(), WindowInputQueue::kCapacity);
  WindowInput out[4];
  ASSERT_EQ(queue.take(out, 4), 4u);
  EXPECT_EQ(out[0].x, 0);  // the oldest stay; what came once it was full was dropped
  EXPECT_EQ(out[3].x, 3);
  queue.push({Kind::kClose, 0, 0});  // room again
  EXPECT_EQ(queue.size(), WindowInputQueue::kCapacity - 3);
  for (int i = 0; i < 10; ++i) queue.push({Kind::kPress, 0, 0});  // a second overflow
  engine::setLogSink(old);
  EXPECT_EQ(lines.size(), 2u);  // one line per overflow, not per dropped input
}

}  // namespace
