// Movies made to stall the frame loop through their timelines: one action list of thousands of
// backward gotos, and self-placing sprites rebuilt on every tick. Each must end in one logged
// error with the movie still playing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "swf/parse/MovieParser.h"
#include "swf/player/Player.h"
#include "tests/swf/support/SwfTestSupport.h"

using namespace swf;
using swftest::concat;
using swftest::tag;

namespace {

std::vector<uint8_t> u16le(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

// PlaceObject2 of `character` at `depth`, no matrix.
std::vector<uint8_t> placeTag(uint16_t character, uint16_t depth) {
  return tag(26, concat({{0x02}, u16le(depth), u16le(character)}));
}
std::vector<uint8_t> removeTag(uint16_t depth) { return tag(28, u16le(depth)); }
std::vector<uint8_t> showFrame() { return tag(1, {}); }

// Errors the player logs while `body` runs.
template <typename Body>
std::vector<std::string> errorsOf(Body body) {
  std::vector<std::string> errors;
  registerLogCallback([&](bool isError, const std::string& message) {
    if (isError) errors.push_back(message);
  });
  body();
  registerLogCallback(nullptr);
  return errors;
}

size_t countContaining(const std::vector<std::string>& lines, const std::string& fragment) {
  size_t n = 0;
  for (const std::string& l : lines) n += l.find(fragment) != std::string::npos;
  return n;
}

RefPtr<MovieInstance> instanceOf(const std::vector<uint8_t>& bytes) {
  std::string error;
  auto def = parseMovie(bytes.data(), bytes.size(), error);
  EXPECT_TRUE(def) << error;
  return def ? MovieInstance::create(MovieDefinition::create(def)) : nullptr;
}

TEST(HostileTimeline, OneActionListOfBackwardGotosIsCutOffMidway) {
  // 3000 frames of one placement each; frame 1's single DoAction jumps to the last frame and
  // one back, 20,000 times. Every backward jump replays the timeline from frame 0.
  constexpr uint16_t kFrames = 3000;
  std::vector<uint8_t> actions;
  for (int i = 0; i < 20000; ++i)
    for (uint16_t target : {uint16_t(kFrames - 1), uint16_t(kFrames - 2)})
      actions.insert(actions.end(), {0x81, 2, 0, uint8_t(target), uint8_t(target >> 8)});
  actions.push_back(0);
  std::vector<uint8_t> tags;
  for (uint16_t f = 0; f < kFrames; ++f) {
    std::vector<uint8_t> frame =
        concat({placeTag(1, uint16_t(f % 50 + 1)),
                f == 1 ? tag(12, actions) : std::vector<uint8_t>(), showFrame()});
    tags.insert(tags.end(), frame.begin(), frame.end());
  }
  RefPtr<MovieInstance> m = instanceOf(swftest::fwsMovie(tags, kFrames));
  ASSERT_TRUE(m);
  auto errors = errorsOf([&] { m->advance(1.0f / 12); });
  EXPECT_EQ(countContaining(errors, "keep jumping"), 1u) << "one error for the cut-off list";
  EXPECT_GE(m->currentFrame(), kFrames - 2);
  EXPECT_EQ(m->root().displayList().size(), 50u);
  // The movie goes on: a goto shows frame 0, and the list cut off again is not logged again.
  errors = errorsOf([&] {
    m->gotoFrame(0);
    EXPECT_EQ(m->currentFrame(), 0);
    EXPECT_EQ(m->root().displayList().size(), 1u);
    m->advance(1.0f / 12);
  });
  EXPECT_TRUE(errors.empty());
  EXPECT_GE(m->currentFrame(), kFrames - 2);
}

TEST(HostileTimeline, SelfPlacingSpritesRebuiltEveryTickAreBoundedPerStep) {
  // Sprite 1 places two copies of itself on its frame 0 and removes them on frame 1, so every
  // other tick rebuilds the whole tree down to the nesting and instance limits.
  const std::vector<uint8_t> sprite =
      concat({u16le(1), u16le(2), placeTag(1, 1), placeTag(1, 2), showFrame(), removeTag(1),
              removeTag(2), showFrame(), tag(0, {})});
  auto bytes = swftest::fwsMovie(concat({tag(39, sprite), placeTag(1, 1), showFrame()}), 1);
  RefPtr<MovieInstance> m;
  auto errors = errorsOf([&] {
    m = instanceOf(bytes);
    ASSERT_TRUE(m);
    m->advance(2.0f);  // 24 ticks in one step
  });
  ASSERT_TRUE(m);
  EXPECT_EQ(countContaining(errors, "sprites keep being rebuilt"), 1u);
  // Later steps start a budget of their own and the movie goes on.
  errors = errorsOf([&] { m->advance(1.0f / 12); });
  EXPECT_TRUE(errors.empty()) << "reported once per movie";
  const DisplayEntry* top = m->root().displayList().find(1);
  ASSERT_TRUE(top && top->instance);
  EXPECT_LT(top->instance->currentFrame(), 2u);
}

}  // namespace
