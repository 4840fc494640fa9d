/*
 * Checks how the director turns frame and design sizes into a scale, a window size, a viewport and
 * touch positions, and how it switches scenes, runs callbacks, drives a renderer and frees objects
 * frame by frame. The fixture supplies the director, a journal the recording scenes and layers
 * write their callbacks to, frames() to step the main loop and logged() to search the log. A scene
 * request only queues a change, which the next frame carries out before it runs scheduled updates.
 * So the scene tests make a request, step some frames and compare the journal, clearing it first
 * to leave out earlier callbacks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "SceneTestSupport.h"
#include "engine/core/Scheduler.h"
#include "engine/render/FrameRenderer.h"

using engine::Director;
using engine::Point;
using engine::ResolutionPolicy;
using engine::Size;

namespace {

// One row of the table below: a frame size and policy go in, and win and scale are what the
// director must report for a 640 x 1110 design. A single scale is enough because the policies
// tested scale both axes alike.
struct DesignCase {
  float frameW, frameH;
  ResolutionPolicy policy;
  Size win;
  float scale;
};

class DesignResolution : public EngineTest, public ::testing::WithParamInterface<DesignCase> {};

TEST_P(DesignResolution, ScalesAndRoundsTheDesignSizeUp) {
  const DesignCase& c = GetParam();
  director()->setFrameSize(c.frameW, c.frameH);
  director()->setDesignResolutionSize(640, 1110, c.policy);
  EXPECT_EQ(director()->getWinSize(), c.win);
  EXPECT_EQ(director()->getVisibleSize(), c.win);
  EXPECT_EQ(director()->getResolutionPolicy(), c.policy);
  EXPECT_FLOAT_EQ(director()->getScaleX(), c.scale);
  EXPECT_FLOAT_EQ(director()->getScaleY(), c.scale);
  EXPECT_EQ(director()->getFrameSize(), Size(c.frameW, c.frameH));
  // The projection maps the design area onto the whole clip square.
  const engine::Mat4& p = director()->getProjectionMatrix();
  // The far corner is the rounded window size, not the requested 640 x 1110, so the projection has
  // to be built from the size after rounding.
  Point low = p.transformPoint({0, 0}), high = p.transformPoint({c.win.width, c.win.height});
  EXPECT_FLOAT_EQ(low.x, -1);
  EXPECT_FLOAT_EQ(low.y, -1);
  EXPECT_FLOAT_EQ(high.x, 1);
  EXPECT_FLOAT_EQ(high.y, 1);
}

// FIXED_WIDTH scales by width and recomputes the height: 720 / 640 = 1.125 and 1280 / 1.125 =
// 1137.8, rounded up to 1138. FIXED_HEIGHT does the reverse: 768 * 1110 / 1024 = 832.5 gives 833,
// while 480 * 1110 / 800 is exactly 666 and must not be pushed up to 667 by float error. SHOW_ALL
// keeps the design size and takes the smaller ratio, so 1280 x 1110 gives min(2, 1) = 1. An empty
// frame gives scale 0 but keeps the design size.
INSTANTIATE_TEST_SUITE_P(
    Policies, DesignResolution,
    ::testing::Values(
        DesignCase{720, 1280, ResolutionPolicy::FIXED_WIDTH, {640, 1138}, 1.125f},
        DesignCase{480, 854, ResolutionPolicy::FIXED_WIDTH, {640, 1139}, 0.75f},
        DesignCase{640, 1110, ResolutionPolicy::FIXED_WIDTH, {640, 1110}, 1.0f},
        DesignCase{768, 1024, ResolutionPolicy::FIXED_HEIGHT, {833, 1110}, 1024.0f / 1110},
        DesignCase{480, 800, ResolutionPolicy::FIXED_HEIGHT, {666, 1110}, 800.0f / 1110},
        DesignCase{1080, 1110, ResolutionPolicy::FIXED_HEIGHT, {1080, 1110}, 1.0f},
        DesignCase{0, 0, ResolutionPolicy::SHOW_ALL, {640, 1110}, 0.0f},
        DesignCase{1280, 1110, ResolutionPolicy::SHOW_ALL, {640, 1110}, 1.0f},
        DesignCase{640, 2220, ResolutionPolicy::SHOW_ALL, {640, 1110}, 1.0f}));

TEST_F(EngineTest, ShowAllCentresTheDesignAreaAndConvertsTouchesIntoIt) {
  director()->setFrameSize(1280, 1110);
  director()->setDesignResolutionSize(640, 1110, ResolutionPolicy::SHOW_ALL);
  // At scale 1 the design is 640 wide in a 1280 frame, so (1280 - 640) / 2 = 320 pixels are left
  // on either side.
  EXPECT_EQ(director()->getViewportRect(), engine::Rect(320, 0, 640, 1110));
  // Window pixels have y down from the top; design units have y up from the bottom.
  EXPECT_EQ(director()->convertToGL({320, 0}), Point(0, 1110));
  EXPECT_EQ(director()->convertToGL({960, 1110}), Point(640, 0));
}

TEST_F(EngineTest, FixedWidthTouchesSpanTheRoundedDesignHeight) {
  director()->setFrameSize(720, 1280);
  director()->setDesignResolutionSize(640, 1110, ResolutionPolicy::FIXED_WIDTH);
  Point top = director()->convertToGL({0, 0});
  Point bottom = director()->convertToGL({720, 1280});
  EXPECT_NEAR(top.x, 0, 1e-3);
  // The exact height is 1280 / 1.125 = 1137.8 and the rounded one 1138; the tolerance of 0.5
  // accepts a conversion based on either.
  EXPECT_NEAR(top.y, 1138, 0.5);
  EXPECT_NEAR(bottom.x, 640, 1e-3);
  EXPECT_NEAR(bottom.y, 0, 0.5);
}

TEST_F(EngineTest, ChangingTheFrameAfterwardsKeepsThePolicy) {
  director()->setFrameSize(720, 1280);
  director()->setDesignResolutionSize(640, 1110, ResolutionPolicy::FIXED_WIDTH);
  director()->setFrameSize(480, 854);
  // The design size is not set again: the new frame alone must trigger the recomputation, 480 /
  // 640 = 0.75 and 854 / 0.75 = 1138.7, rounded up to 1139.
  EXPECT_EQ(director()->getWinSize(), Size(640, 1139));
}

TEST_F(EngineTest, BadDesignRequestsAreRefusedWithALogLine) {
  director()->setFrameSize(720, 1280);
  director()->setDesignResolutionSize(640, 1110, ResolutionPolicy::FIXED_WIDTH);
  // A zero width is refused as a whole, so the 640 x 1138 from the valid call before it stays in
  // force.
  director()->setDesignResolutionSize(0, 1110, ResolutionPolicy::FIXED_WIDTH);
  EXPECT_TRUE(logged("Assert failed"));
  EXPECT_EQ(director()->getWinSize(), Size(640, 1138));
  // An unknown policy is handled differently from a bad size: the director does not keep
  // FIXED_WIDTH but falls back to SHOW_ALL.
  director()->setDesignResolutionSize(640, 1110, static_cast<ResolutionPolicy>(7));
  EXPECT_EQ(director()->getResolutionPolicy(), ResolutionPolicy::SHOW_ALL);
}

TEST_F(EngineTest, ScenesChangeOnlyBetweenFramesInTheUsualCallbackOrder) {
  auto* a = RecordingScene::create(&journal, "A");
  a->addChild(RecordingLayer::create(&journal, "a-layer"));
  director()->runWithScene(a);
  // Until a frame has run, the scene is only queued: nothing is running and no callback has fired.
  EXPECT_EQ(director()->getRunningScene(), nullptr);
  EXPECT_TRUE(journal.empty());
  frames(1);
  EXPECT_EQ(director()->getRunningScene(), a);
  // Children come before their parent in both phases, and enterDone starts only after the whole
  // tree has entered.
  EXPECT_EQ(journal, (Journal{"a-layer:enter", "A:enter", "a-layer:enterDone", "A:enterDone"}));

  journal.clear();
  auto* b = RecordingScene::create(&journal, "B");
  director()->replaceScene(b);
  EXPECT_EQ(director()->getRunningScene(), a);
  frames(1);
  EXPECT_EQ(director()->getRunningScene(), b);
  // The old scene exits and is cleaned up completely before the new one enters, so the two are
  // never active together.
  EXPECT_EQ(journal, (Journal{"a-layer:exitStart", "A:exitStart", "a-layer:exit", "A:exit",
                              "a-layer:cleanup", "A:cleanup", "B:enter", "B:enterDone"}));
  EXPECT_EQ(director()->getSceneCount(), 1u);
}

TEST_F(EngineTest, ASecondRunWithSceneAssertsAndReplaces) {
  auto* a = RecordingScene::create(&journal, "A");
  director()->runWithScene(a);
  frames(1);
  // A null scene is logged and otherwise ignored; the scene count and journal below show that A
  // stayed until B replaced it.
  director()->runWithScene(nullptr);
  EXPECT_TRUE(logged("Assert failed: the scene should not be null"));
  director()->runWithScene(RecordingScene::create(&journal, "B"));
  EXPECT_TRUE(logged("use replaceScene"));
  journal.clear();
  frames(1);
  EXPECT_EQ(director()->getSceneCount(), 1u);
  EXPECT_EQ(journal, (Journal{"A:exitStart", "A:exit", "A:cleanup", "B:enter", "B:enterDone"}));
}

TEST_F(EngineTest, PushKeepsTheCoveredSceneWithItsCallbacksPausedAndPopBringsItBack) {
  auto* a = RecordingScene::create(&journal, "A");
  a->scheduleUpdate();
  director()->runWithScene(a);
  frames(2);
  EXPECT_EQ(a->updates, 2);

  journal.clear();
  auto* c = RecordingScene::create(&journal, "C");
  director()->pushScene(c);
  frames(3);
  EXPECT_EQ(director()->getSceneCount(), 2u);
  EXPECT_EQ(director()->getRunningScene(), c);
  // A covered scene exits but gets no cleanup, which is what lets its scheduled update survive
  // until it is shown again.
  EXPECT_EQ(journal, (Journal{"A:exitStart", "A:exit", "C:enter", "C:enterDone"}));
  // The switch comes first in a frame: the covered scene's update ran in none of the three.
  EXPECT_EQ(a->updates, 2);

  journal.clear();
  director()->popScene();
  frames(1);
  EXPECT_EQ(director()->getRunningScene(), a);
  EXPECT_EQ(journal, (Journal{"C:exitStart", "C:exit", "C:cleanup", "A:enter", "A:enterDone"}));
  // The pop is carried out at the start of the frame, so A's resumed update already runs in that
  // same frame.
  EXPECT_EQ(a->updates, 3);
}

TEST_F(EngineTest, ReplacingAPushedSceneBeforeItShowsLeavesTheCoveredSceneIntact) {
  auto* a = RecordingScene::create(&journal, "A");
  a->scheduleUpdate();
  director()->runWithScene(a);
  frames(1);
  journal.clear();
  director()->pushScene(RecordingScene::create(&journal, "B"));
  director()->replaceScene(RecordingScene::create(&journal, "C"));
  frames(1);
  // B was pushed and replaced between two frames, so it never entered and leaves no trace. C takes
  // its place on top of A, which is why A exits without a cleanup.
  EXPECT_EQ(journal, (Journal{"A:exitStart", "A:exit", "C:enter", "C:enterDone"}));
  director()->popScene();
  frames(1);
  EXPECT_EQ(director()->getRunningScene(), a);
  EXPECT_EQ(a->updates, 2);  // its update survived the covering
}

TEST_F(EngineTest, PopToRootDropsThePushedScenesAndAReplacedRootIsCleanedUp) {
  auto* a = RecordingScene::create(&journal, "A");
  a->scheduleUpdate();
  director()->runWithScene(a);
  frames(1);
  director()->pushScene(RecordingScene::create(&journal, "B"));
  frames(1);
  director()->pushScene(RecordingScene::create(&journal, "C"));
  frames(1);
  journal.clear();
  director()->popToRootScene();
  frames(1);
  // B had already exited when C covered it, so it gets only its cleanup, while the running C goes
  // through the full exit. A enters again because it was merely covered.
  EXPECT_EQ(journal,
            (Journal{"B:cleanup", "C:exitStart", "C:exit", "C:cleanup", "A:enter", "A:enterDone"}));
  EXPECT_EQ(director()->getSceneCount(), 1u);
  EXPECT_EQ(a->updates, 2);  // frames 1 and 4
  // Uncovered and replaced before it shows again: the root never runs again, so it is cleaned
  // up at once (its paused update would otherwise keep it alive).
  director()->pushScene(RecordingScene::create(&journal, "D"));
  frames(1);
  journal.clear();
  director()->popToRootScene();
  director()->replaceScene(RecordingScene::create(&journal, "E"));
  frames(1);
  EXPECT_EQ(journal,
            (Journal{"A:cleanup", "D:exitStart", "D:exit", "D:cleanup", "E:enter", "E:enterDone"}));
  director()->popToRootScene();  // one scene: nothing to do
  frames(1);
  EXPECT_EQ(director()->getRunningScene()->getChildrenCount(), 0u);
  EXPECT_EQ(director()->getSceneCount(), 1u);
}

TEST_F(EngineTest, PushThenPopInOneFrameLeavesTheRunningSceneAlone) {
  auto* a = RecordingScene::create(&journal, "A");
  director()->runWithScene(a);
  frames(1);
  journal.clear();
  director()->pushScene(RecordingScene::create(&journal, "B"));
  director()->popScene();
  frames(1);
  // The pop cancels the push before any frame sees it, so A must not exit and enter again.
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(director()->getRunningScene(), a);
  EXPECT_EQ(director()->getSceneCount(), 1u);
}

TEST_F(EngineTest, PoppingTheLastSceneEndsTheDirectorAfterCleaningUp) {
  auto* a = RecordingScene::create(&journal, "A");
  director()->runWithScene(a);
  frames(1);
  journal.clear();
  director()->popScene();
  // Popping the last scene only queues the end; the next frame cleans up and then marks the
  // director as ended.
  EXPECT_FALSE(director()->isEnded());
  frames(1);
  EXPECT_TRUE(director()->isEnded());
  EXPECT_EQ(director()->getRunningScene(), nullptr);
  EXPECT_EQ(journal, (Journal{"A:exitStart", "A:exit", "A:cleanup"}));
  unsigned long long total = director()->getTotalFrames();
  frames(5);
  // Once ended, the main loop ignores further calls, so the frame counter stands still.
  EXPECT_EQ(director()->getTotalFrames(), total);
}

TEST_F(EngineTest, EndCleansUpEveryStackedSceneOnce) {
  director()->runWithScene(RecordingScene::create(&journal, "A"));
  frames(1);
  director()->pushScene(RecordingScene::create(&journal, "B"));
  frames(1);
  journal.clear();
  director()->end();
  frames(1);
  EXPECT_TRUE(director()->isEnded());
  // The stack is unwound from the top. B is running and exits first; A already exited when it was
  // covered, so it only gets its cleanup.
  EXPECT_EQ(journal, (Journal{"B:exitStart", "B:exit", "B:cleanup", "A:cleanup"}));
}

TEST_F(EngineTest, ASceneChangeAskedForDuringAFrameWaitsForTheNextOne) {
  auto* a = RecordingScene::create(&journal, "A");
  auto* b = RecordingScene::create(&journal, "B");
  // The director receives b only in a later frame, so the test holds its own reference to keep it
  // alive until then.
  b->retain();
  director()->runWithScene(a);
  frames(1);
  engine::Scheduler* scheduler = director()->getScheduler();
  scheduler->scheduleFunction(
      [&](float) {
        // The function runs again in later frames; once b is running this check keeps it from
        // asking for another replacement.
        if (director()->getRunningScene() != a) return;
        director()->replaceScene(b);
        EXPECT_EQ(director()->getRunningScene(), a);
      },
      0, false);
  frames(1);
  EXPECT_EQ(director()->getRunningScene(), a);
  frames(1);
  EXPECT_EQ(director()->getRunningScene(), b);
  b->release();
}

// Counts begin and end calls separately and keeps the last frame size it was told of, so a test
// can see drawing and resizing without a real renderer.
struct CountingRenderer : engine::FrameRenderer {
  void beginFrame() override { ++begins; }
  void endFrame() override { ++ends; }
  void onViewChanged(const Size& frame, const engine::Rect&, const engine::Mat4&) override {
    lastFrame = frame;
  }
  int begins = 0, ends = 0;
  Size lastFrame;
};

TEST_F(EngineTest, PauseStopsCallbacksButNotDrawingAndStopAnimationStopsFrames) {
  CountingRenderer renderer;
  director()->setFrameRenderer(&renderer);
  director()->setFrameSize(480, 800);
  EXPECT_EQ(renderer.lastFrame, Size(480, 800));

  auto* a = RecordingScene::create(&journal, "A");
  a->scheduleUpdate();
  director()->runWithScene(a);
  frames(2, 0.25f);
  EXPECT_EQ(a->updates, 2);
  EXPECT_FLOAT_EQ(a->lastDt, 0.25f);

  director()->pause();
  frames(3);
  EXPECT_TRUE(director()->isPaused());
  EXPECT_EQ(a->updates, 2);
  // Two frames before the pause and three during it were all drawn: 2 + 3 = 5.
  EXPECT_EQ(renderer.begins, 5);
  director()->resume();
  frames(1);
  EXPECT_EQ(a->updates, 3);

  director()->stopAnimation();
  frames(4);
  // The resumed frame makes six; the four frames after stopAnimation neither draw nor update.
  EXPECT_EQ(renderer.ends, 6);
  EXPECT_EQ(a->updates, 3);
  director()->startAnimation();
  frames(1);
  EXPECT_EQ(a->updates, 4);
  EXPECT_EQ(renderer.ends, 7);
  // The renderer is a local that dies before the fixture does, so the director lets go of it
  // first.
  director()->setFrameRenderer(nullptr);
}

TEST_F(EngineTest, ARendererThatIsDestroyedIsDetached) {
  auto renderer = std::make_unique<CountingRenderer>();
  director()->setFrameRenderer(renderer.get());
  director()->runWithScene(engine::Scene::create());
  frames(1);
  EXPECT_EQ(renderer->begins, 1);
  renderer.reset();
  // CountingRenderer has no destructor of its own, so the detaching has to come from its base
  // class.
  EXPECT_EQ(director()->getFrameRenderer(), nullptr);
  director()->setFrameSize(320, 480);  // would reach the dead renderer otherwise (ASan)
  frames(1);
}

TEST_F(EngineTest, AnimationIntervalDefaultsToSixtyHertzAndRefusesNonPositiveValues) {
  EXPECT_DOUBLE_EQ(director()->getAnimationInterval(), 1.0 / 60);
  director()->setAnimationInterval(1.0 / 30);
  EXPECT_DOUBLE_EQ(director()->getAnimationInterval(), 1.0 / 30);
  director()->setAnimationInterval(0);
  EXPECT_DOUBLE_EQ(director()->getAnimationInterval(), 1.0 / 30);
  EXPECT_TRUE(logged("Assert failed"));
}

// Adds one to a counter owned by the test when it is destroyed. The counter must outlive the node,
// and create() sets the pointer before handing the node to the autorelease pool.
struct Mortal : engine::Node {
  static Mortal* create(int* deaths) {
    auto* node = new Mortal();
    node->deaths_ = deaths;
    node->autorelease();
    return node;
  }
  ~Mortal() override { ++*deaths_; }
  int* deaths_ = nullptr;
};

TEST_F(EngineTest, ObjectsAutoreleasedDuringAFrameDieAtItsEnd) {
  int deaths = 0, made = 0;
  director()->runWithScene(engine::Scene::create());
  director()->getScheduler()->scheduleFunction(
      [&](float) {
        Mortal::create(&deaths);
        // In frame n this sees n - 1 deaths: the earlier nodes are gone, the new one is not. The
        // counts run 0, 1, 2 here and reach 3 after the third frame.
        EXPECT_EQ(deaths, made++);  // the one made in this frame still lives
      },
      0, false);
  frames(1);
  EXPECT_EQ(deaths, 1);
  frames(2);
  EXPECT_EQ(deaths, 3);
}

TEST_F(EngineTest, NegativeFrameTimesDoNotRunTimeBackwards) {
  auto* a = RecordingScene::create(&journal, "A");
  a->scheduleUpdate();
  director()->runWithScene(a);
  frames(1, -0.5f);
  EXPECT_EQ(a->updates, 1);
  // The negative time is clamped to zero, but the frame is not skipped: the update still runs
  // once.
  EXPECT_EQ(a->lastDt, 0.0f);
}

}  // namespace
