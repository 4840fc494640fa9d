// Timeline playback: gotos against playing, advance timing, wrap, stop actions, nested sprites,
// frame actions, sounds and the bounds on recursive sprites.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "swf/parse/MovieParser.h"
#include "swf/player/Player.h"
#include "swf/timeline/SoundHandler.h"
#include "tests/swf/support/SwfTestSupport.h"

using namespace swf;

namespace {

RefPtr<MovieInstance> instanceOf(const std::string& name, const std::string& comp = "fws") {
  auto bytes = swftest::movieBytes(name, comp);
  std::string error;
  auto def = parseMovie(bytes.data(), bytes.size(), error);
  EXPECT_TRUE(def) << name << ": " << error;
  if (!def) return nullptr;
  return MovieInstance::create(MovieDefinition::create(def));
}

// The display list as text: what a viewer would see of every entry, nested sprites included.
// With `nested`, sprite instances show their frame and their own lists too.
void describe(const DisplayList& list, std::ostringstream& out, bool nested) {
  for (const DisplayEntry& e : list) {
    out << e.depth << ":" << e.characterId << " m(" << e.matrix.a << "," << e.matrix.b << ","
        << e.matrix.c << "," << e.matrix.d << "," << e.matrix.tx << "," << e.matrix.ty << ")";
    for (int i = 0; i < 4; ++i)
      out << " c" << e.colorTransform.mul[i] << "/" << e.colorTransform.add[i];
    out << " r" << e.ratio << " n'" << e.name << "' clip" << e.clipDepth << " by" << e.creation;
    out << (e.instance ? " sprite" : "");
    if (e.instance && nested) {
      out << " [@" << e.instance->currentFrame() << " ";
      describe(e.instance->displayList(), out, nested);
      out << "]";
    }
    out << ";";
  }
}

std::string describe(const MovieInstance& m, bool nested = false) {
  std::ostringstream out;
  describe(m.root().displayList(), out, nested);
  return out.str();
}

// Advances by whole frames through the public clock.
void stepFrames(MovieInstance& m, int frames) {
  for (int i = 0; i < frames; ++i) m.advance(1.0f / m.definition()->frameRate());
}

TEST(Timeline, GotoGivesTheDisplayListOfPlayingThere) {
  for (const char* name : {"sprites", "shapes", "labels"}) {
    auto played = instanceOf(name);
    ASSERT_TRUE(played);
    int frames = played->frameCount();
    std::vector<std::string> expected;
    for (int f = 0; f < frames; ++f) {
      ASSERT_EQ(played->currentFrame(), f);
      expected.push_back(describe(*played));
      stepFrames(*played, 1);
    }
    // Jumps in every direction, from a fresh instance and from one that has been around.
    auto jumper = instanceOf(name);
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
      int target = static_cast<int>(rng() % frames);
      jumper->gotoFrame(target);
      ASSERT_EQ(jumper->currentFrame(), target);
      ASSERT_EQ(describe(*jumper), expected[target]) << name << " goto " << target;
    }
    for (int f = frames - 1; f >= 0; --f) {
      jumper->gotoFrame(f);
      ASSERT_EQ(describe(*jumper), expected[f]) << name << " backwards to " << f;
    }
  }
}

TEST(Timeline, LongMovieGotoMatchesPlaying) {
  auto played = instanceOf("long", "cws");
  auto jumper = instanceOf("long", "cws");
  ASSERT_TRUE(played && jumper);
  ASSERT_EQ(played->frameCount(), 2100);
  std::map<int, std::string> checkpoints;
  for (int f = 0; f < 2100; ++f) {
    if (f % 299 == 0 || f == 2099) checkpoints[f] = describe(*played);
    stepFrames(*played, 1);
  }
  for (auto it = checkpoints.rbegin(); it != checkpoints.rend(); ++it) {
    jumper->gotoFrame(it->first);
    EXPECT_EQ(describe(*jumper), it->second) << "frame " << it->first;
  }
}

TEST(Timeline, GotoClampsAndLabelsLeaveThePlayheadWhenMissing) {
  auto m = instanceOf("labels");
  ASSERT_TRUE(m);
  m->gotoFrame(5000);
  EXPECT_EQ(m->currentFrame(), 9);
  m->gotoFrame(-3);
  EXPECT_EQ(m->currentFrame(), 0);
  EXPECT_TRUE(m->gotoLabel("MIDDLE"));
  EXPECT_EQ(m->currentFrame(), 4);
  EXPECT_FALSE(m->gotoLabel("nowhere"));
  EXPECT_EQ(m->currentFrame(), 4);
  int frame = -1;
  EXPECT_TRUE(m->definition()->labelFrame("End", frame));
  EXPECT_EQ(frame, 9);
  EXPECT_FALSE(m->definition()->labelFrame("nowhere", frame));
  // A goto keeps the play state.
  m->setPlayState(PlayState::Stopped);
  m->gotoFrame(2);
  EXPECT_EQ(m->playState(), PlayState::Stopped);
}

TEST(Timeline, AdvanceUsesAnAccumulatorAtTheFrameRate) {
  auto m = instanceOf("long", "zws");  // 24 fps
  ASSERT_TRUE(m);
  EXPECT_EQ(m->currentFrame(), 0);
  EXPECT_EQ(m->playState(), PlayState::Playing);
  std::vector<int> frames;
  for (int i = 0; i < 60; ++i) {
    m->advance(1.0f / 60);
    frames.push_back(m->currentFrame());
  }
  // 24 frames in 60 steps of 1/60 s: two frames every five steps, never two in one step.
  EXPECT_EQ(frames[4], 2);
  EXPECT_EQ(frames[9], 4);
  EXPECT_EQ(frames[59], 24);
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_LE(frames[i] - frames[i - 1], 1);
  EXPECT_EQ(frames[0], 0);  // 1/60 s is less than a frame
  m->advance(1.0f);
  EXPECT_EQ(m->currentFrame(), 48);
  m->advance(0.0f);
  m->advance(-1.0f);
  m->advance(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(m->currentFrame(), 48);
  m->advance(1e9f);  // a huge step moves a bounded number of frames
  EXPECT_EQ(m->currentFrame(), (48 + MovieInstance::kMaxFramesPerAdvance) % 2100);
}

TEST(Timeline, PlayingWrapsFromTheLastFrameToTheFirst) {
  auto m = instanceOf("sprites");
  ASSERT_TRUE(m);
  std::string first = describe(*m, /*nested=*/true);
  m->gotoFrame(11);
  m->advance(1.0f / 24 + 1e-4f);
  EXPECT_EQ(m->currentFrame(), 0);
  EXPECT_EQ(describe(*m, /*nested=*/true), first);
  EXPECT_EQ(m->playState(), PlayState::Playing);
}

TEST(Timeline, StopActionHoldsThePlayhead) {
  auto m = instanceOf("stop", "cws");
  ASSERT_TRUE(m);
  m->advance(1.0f);  // 24 frames' worth; frame 5 stops the movie
  EXPECT_EQ(m->currentFrame(), 5);
  EXPECT_EQ(m->playState(), PlayState::Stopped);
  m->advance(2.0f);
  EXPECT_EQ(m->currentFrame(), 5);
  m->setPlayState(PlayState::Playing);
  m->advance(1.0f / 24 + 1e-4f);
  EXPECT_EQ(m->currentFrame(), 6);
  // Going to the stop frame runs its actions again.
  m->gotoFrame(5);
  EXPECT_EQ(m->playState(), PlayState::Stopped);
}

const DisplayEntry* at(const DisplayList& list, uint16_t depth) { return list.find(depth); }

TEST(Timeline, NestedSpritesAdvanceWithTheirParent) {
  auto m = instanceOf("sprites");
  ASSERT_TRUE(m);
  const DisplayEntry* outer = at(m->root().displayList(), 2);
  ASSERT_TRUE(outer && outer->instance);
  std::shared_ptr<SpriteInstance> outerInstance = outer->instance;
  EXPECT_EQ(outerInstance->name(), "outer");
  EXPECT_EQ(outerInstance->frameCount(), 4u);
  EXPECT_EQ(outerInstance->currentFrame(), 0u);
  const DisplayEntry* inner = at(outerInstance->displayList(), 2);
  ASSERT_TRUE(inner && inner->instance);
  std::shared_ptr<SpriteInstance> innerInstance = inner->instance;
  EXPECT_EQ(innerInstance->name(), "inner");

  stepFrames(*m, 1);
  EXPECT_EQ(outerInstance->currentFrame(), 1u);
  EXPECT_EQ(innerInstance->currentFrame(), 1u);
  stepFrames(*m, 2);
  EXPECT_EQ(outerInstance->currentFrame(), 3u);
  EXPECT_FALSE(at(outerInstance->displayList(), 2));  // frame 3 of the outer sprite removes it
  stepFrames(*m, 1);                                  // the outer sprite wraps and re-places it
  EXPECT_EQ(outerInstance->currentFrame(), 0u);
  const DisplayEntry* again = at(outerInstance->displayList(), 2);
  ASSERT_TRUE(again && again->instance);
  EXPECT_NE(again->instance, innerInstance);
  EXPECT_EQ(again->instance->currentFrame(), 0u);

  // A sprite placed by the root's frame 5 starts at its own frame 0 and moves on the next tick.
  stepFrames(*m, 1);
  ASSERT_EQ(m->currentFrame(), 5);
  const DisplayEntry* second = at(m->root().displayList(), 3);
  ASSERT_TRUE(second && second->instance);
  // Entries move as the list changes; the instance is what stays.
  std::shared_ptr<SpriteInstance> secondInstance = second->instance;
  EXPECT_EQ(secondInstance->currentFrame(), 0u);
  stepFrames(*m, 1);
  EXPECT_EQ(secondInstance->currentFrame(), 1u);

  // A stopped sprite holds while the root plays on; its labels are its own.
  secondInstance->setPlayState(PlayState::Stopped);
  stepFrames(*m, 1);
  EXPECT_EQ(secondInstance->currentFrame(), 1u);
  EXPECT_TRUE(secondInstance->gotoLabel("half"));
  EXPECT_EQ(secondInstance->currentFrame(), 2u);
  EXPECT_FALSE(secondInstance->gotoLabel("second"));

  // A clip that stays on stage across a goto keeps playing where it was.
  std::shared_ptr<SpriteInstance> kept = secondInstance;
  m->gotoFrame(6);
  ASSERT_TRUE(at(m->root().displayList(), 3));
  EXPECT_EQ(at(m->root().displayList(), 3)->instance, kept);
  EXPECT_EQ(kept->currentFrame(), 2u);
}

struct CommandLog {
  std::vector<std::pair<std::string, std::string>> commands;
};

TEST(Timeline, FrameActionsRunOnTheirOwnTimeline) {
  CommandLog log;
  registerCommandCallback([&](MovieInstance*, const std::string& c, const std::string& a) {
    log.commands.emplace_back(c, a);
  });
  auto m = instanceOf("actions");
  ASSERT_TRUE(m);
  const DisplayEntry* looper = at(m->root().displayList(), 1);
  ASSERT_TRUE(looper && looper->instance);
  std::shared_ptr<SpriteInstance> loop = looper->instance;

  stepFrames(*m, 1);  // frame 1: goto "jump" (frame 6), whose getURLs go to the host
  EXPECT_EQ(m->currentFrame(), 6);
  ASSERT_EQ(log.commands.size(), 2u);
  EXPECT_EQ(log.commands[0], (std::pair<std::string, std::string>("quit", "now")));
  EXPECT_EQ(log.commands[1],
            (std::pair<std::string, std::string>("http://example.invalid/", "_self")));
  EXPECT_EQ(m->playState(), PlayState::Playing);

  stepFrames(*m, 1);  // frame 7: gotoAndStop(10), 1-based, from the stack
  EXPECT_EQ(m->currentFrame(), 9);
  EXPECT_EQ(m->playState(), PlayState::Stopped);
  stepFrames(*m, 1);
  EXPECT_EQ(m->currentFrame(), 9);
  m->setPlayState(PlayState::Playing);
  stepFrames(*m, 1);  // frame 10: gotoAndPlay("last"); frame 11 then stops
  EXPECT_EQ(m->currentFrame(), 11);
  EXPECT_EQ(m->playState(), PlayState::Stopped);

  // The looper sprite's frame 2 jumps back to its frame 1 and plays on: 1, 2->1, 2->1, ...
  EXPECT_EQ(loop->currentFrame(), 1u);
  EXPECT_EQ(loop->playState(), PlayState::Playing);
  registerCommandCallback(nullptr);
}

TEST(Timeline, RecursiveSpritesAreBounded) {
  std::vector<std::string> errors;
  registerLogCallback([&](bool error, const std::string& message) {
    if (error) errors.push_back(message);
  });
  auto m = instanceOf("recursive");
  ASSERT_TRUE(m);
  m->advance(1.0f);
  m->gotoFrame(0);
  registerLogCallback(nullptr);
  ASSERT_FALSE(errors.empty());
  EXPECT_LE(errors.size(), 2u);  // reported once, not once per refused instance
  size_t depth = 0;
  const SpriteInstance* s = &m->root();
  while (true) {
    const DisplayEntry* e = at(s->displayList(), depth == 0 ? 1 : 2);
    if (!e || !e->instance) break;
    s = e->instance.get();
    ++depth;
  }
  EXPECT_GE(depth, 5u);
  EXPECT_LE(depth, static_cast<size_t>(PlaybackContext::kMaxNesting));
}

TEST(Timeline, NextAndPrevFrameStopWhereTheyLand) {
  auto m = instanceOf("tags");
  ASSERT_TRUE(m);
  stepFrames(*m, 1);  // frame 1: nextFrame
  EXPECT_EQ(m->currentFrame(), 2);
  EXPECT_EQ(m->playState(), PlayState::Stopped);
  m->setPlayState(PlayState::Playing);
  stepFrames(*m, 1);  // frame 3: prevFrame
  EXPECT_EQ(m->currentFrame(), 2);
  EXPECT_EQ(m->playState(), PlayState::Stopped);
  // PlaceObject3's visibility flag hides the entry from drawing but keeps it on the list.
  m->gotoFrame(0);
  const DisplayEntry* hidden = at(m->root().displayList(), 2);
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(hidden->visible);
}

// Visibility, cacheAsBitmap and the opaque background change only where a tag sets them.
TEST(Timeline, MovesKeepVisibilityCacheAndBackgroundTheyDoNotSet) {
  using swftest::tag;
  const std::vector<uint8_t> hide = {0x02, 0x04 | 0x20 | 0x40, 1, 0, 9, 0, 1, 0, 1, 2, 3, 255};
  const std::vector<uint8_t> move = {0x01 | 0x04, 1, 0, 0};    // PlaceObject2: a new matrix
  const std::vector<uint8_t> show = {0x01, 0x20, 1, 0, 1};     // PlaceObject3: visible again
  const std::vector<uint8_t> uncache = {0x01, 0x04, 1, 0, 0};  // PlaceObject3: cache off
  auto bytes =
      swftest::fwsMovie(swftest::concat({tag(70, hide), tag(1, {}), tag(26, move), tag(1, {}),
                                         tag(70, show), tag(1, {}), tag(70, uncache), tag(1, {})}),
                        4);
  std::string error;
  auto def = parseMovie(bytes.data(), bytes.size(), error);
  ASSERT_TRUE(def) << error;
  auto m = MovieInstance::create(MovieDefinition::create(def));
  struct Want {
    bool visible, cached;
  };
  const Want frames[] = {{false, true}, {false, true}, {true, true}, {true, false}};
  for (int frame = 0; frame < 4; ++frame) {
    m->gotoFrame(frame);
    const DisplayEntry* e = at(m->root().displayList(), 1);
    ASSERT_TRUE(e) << frame;
    EXPECT_EQ(e->visible, frames[frame].visible) << "frame " << frame;
    EXPECT_EQ(e->cacheAsBitmap, frames[frame].cached) << "frame " << frame;
    EXPECT_TRUE(e->hasBackground) << "frame " << frame;
    EXPECT_EQ(e->background, (RGBA{1, 2, 3, 255})) << "frame " << frame;
  }
}

TEST(Timeline, ActionsJumpingBackAndForthAreCutOff) {
  using swftest::tag;
  // Frame 1 jumps to frame 2 and frame 2 back to frame 1, for ever.
  std::vector<uint8_t> toFrame2 = {0x81, 2, 0, 2, 0, 0};
  std::vector<uint8_t> toFrame1 = {0x81, 2, 0, 1, 0, 0};
  auto bytes = swftest::fwsMovie(swftest::concat({tag(1, {}), tag(12, toFrame2), tag(1, {}),
                                                  tag(12, toFrame1), tag(1, {}), tag(1, {})}),
                                 4);
  std::string error;
  auto def = parseMovie(bytes.data(), bytes.size(), error);
  ASSERT_TRUE(def) << error;
  std::vector<std::string> errors;
  registerLogCallback([&](bool isError, const std::string& message) {
    if (isError) errors.push_back(message);
  });
  auto m = MovieInstance::create(MovieDefinition::create(def));
  stepFrames(*m, 1);
  registerLogCallback(nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("keep jumping"), std::string::npos);
  EXPECT_TRUE(m->currentFrame() == 1 || m->currentFrame() == 2);
  // The movie goes on playing normally afterwards.
  m->gotoFrame(3);
  EXPECT_EQ(m->currentFrame(), 3);
}

class RecordingSound : public SoundHandler {
 public:
  void advance(float seconds) override { events.push_back("advance " + std::to_string(seconds)); }
  void startSound(const SoundDef& s, const SoundInfo& info) override {
    events.push_back("start " + std::to_string(s.id) + " loops " + std::to_string(info.loops));
  }
  void stopSound(const SoundDef& s) override { events.push_back("stop " + std::to_string(s.id)); }
  void stopAll() override { events.push_back("stopAll"); }
  void streamBlock(uintptr_t, const SoundStreamHead&, const SoundStreamBlock& b) override {
    events.push_back("block " + std::to_string(b.data.size()));
  }
  void streamEnd(uintptr_t) override { events.push_back("end"); }
  std::vector<std::string> events;
};

TEST(Timeline, SoundsGoToTheInstalledHandler) {
  RecordingSound sound;
  setSoundHandler(&sound);
  {
    auto m = instanceOf("sounds");
    ASSERT_TRUE(m);
    stepFrames(*m, 3);
    m->gotoFrame(1);
    advanceSound(0.5f);
  }
  setSoundHandler(nullptr);
  // Frame 0's block sounds while frame 0 shows; a goto ends the stream and starts no block.
  std::vector<std::string> expected = {
      "start 1 loops 2", "block 1836", "block 1836", "block 1836",
      "block 1836",      "stop 1",     "end",        "advance 0.500000"};
  EXPECT_EQ(sound.events, expected);
}

}  // namespace
