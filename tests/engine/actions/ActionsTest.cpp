/*
 * Steps node actions through the director's main loop with chosen frame times and checks position,
 * opacity, callbacks and lifetimes after given amounts of simulated time. The fixture starts a
 * scene, and most tests attach a node to it, since actions advance only on running nodes. No wall
 * clock is involved, so expected values follow from the summed frame times. Log lines are captured
 * for the test that expects a refusal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/actions/ActionManager.h"
#include "engine/actions/CallFunc.h"
#include "engine/actions/IntervalActions.h"
#include "engine/actions/Sequence.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

// A layer with a member function for CallFunc, like a splash screen's "go on" step.
struct Splash : Layer {
  // The new layer is owned by the autorelease pool; a caller that needs it longer must retain it
  // or add it to a parent.
  static Splash* create() {
    auto* layer = new Splash();
    layer->init();
    layer->autorelease();
    return layer;
  }
  // Copies the counter the test sets before each tick, so the stored value tells in which frame
  // the call came; -1 means it has not come.
  void gotoNext() { calledAtFrame = frame; }
  void touched(Node* node) { touchedNode = node; }
  int frame = 0;
  int calledAtFrame = -1;
  Node* touchedNode = nullptr;
};

class ActionsTest : public ::testing::Test {
 protected:
  // The sink captures this fixture, so TearDown must put the previous one back before the fixture
  // is destroyed.
  void SetUp() override {
    previous_ = setLogSink([this](const std::string& l) { lines.push_back(l); });
    Director::getInstance()->runWithScene(Scene::create());
    frame();  // the scene is running from here on
    scene = Director::getInstance()->getRunningScene();
  }
  void TearDown() override {
    Director::destroyInstance();
    AutoreleasePool::instance().clear();
    setLogSink(previous_);
  }
  // Calls the main loop directly: one call is one tick of exactly dt seconds.
  void frame(float dt = 1.0f / 60) { Director::getInstance()->mainLoop(dt); }
  void frames(int count, float dt = 1.0f / 60) {
    for (int i = 0; i < count; ++i) frame(dt);
  }
  // The scene keeps the node alive, so the returned pointer stays usable after the autorelease
  // pool is cleared.
  Node* child() {
    Node* node = Node::create();
    scene->addChild(node);
    return node;
  }

  Scene* scene = nullptr;
  std::vector<std::string> lines;

 private:
  LogSink previous_;
};

// The splash: fade in 2 s, hold 1 s, fade out 2 s, then the call at exactly 5 s = 300 frames.
TEST_F(ActionsTest, SplashSequenceFiresItsCallOnFrameThreeHundred) {
  Splash* splash = Splash::create();
  scene->addChild(splash);
  Node* logo = Node::create();
  splash->addChild(logo);
  logo->setOpacity(0);
  logo->runAction(
      Sequence::create({FadeIn::create(2.0f), DelayTime::create(1.0f), FadeOut::create(2.0f),
                        CallFunc::create(splash, callfunc_selector(Splash::gotoNext))}));
  struct Checkpoint {
    int frame;
    int minOpacity, maxOpacity;
  };
  // Each row allows for rounding: frame 1 is 1/120 of the fade, 255 / 120 = 2.125, and frame 60 is
  // half of it, 127.5. Frames 120 to 180 are the hold, and frame 299 mirrors frame 1.
  const std::vector<Checkpoint> checkpoints = {
      {1, 2, 3},       {60, 127, 128},  {120, 255, 255}, {150, 255, 255},
      {180, 255, 255}, {240, 127, 128}, {299, 2, 3},     {300, 0, 0},
  };
  size_t next = 0;
  // The loop counter is the layer's own field, so gotoNext() sees the current frame. Running on to
  // 310 would expose a second call, which would overwrite the 300.
  for (splash->frame = 1; splash->frame <= 310; ++splash->frame) {
    frame();
    if (next < checkpoints.size() && checkpoints[next].frame == splash->frame) {
      EXPECT_GE(logo->getOpacity(), checkpoints[next].minOpacity) << "frame " << splash->frame;
      EXPECT_LE(logo->getOpacity(), checkpoints[next].maxOpacity) << "frame " << splash->frame;
      ++next;
    }
    if (splash->frame == 299) {
      EXPECT_EQ(splash->calledAtFrame, -1);
    }
  }
  EXPECT_EQ(splash->calledAtFrame, 300);
  EXPECT_EQ(logo->numberOfRunningActions(), 0u);
}

TEST_F(ActionsTest, ASequenceRunsItsStepsBackToBackWithoutLosingTime) {
  Node* node = child();
  std::vector<float> xAtCall;
  node->runAction(
      Sequence::create({MoveTo::create(1.0f, {100, 0}), MoveTo::create(1.0f, {200, 0}),
                        CallFunc::create([&](Node* n) { xAtCall.push_back(n->getPositionX()); }),
                        MoveBy::create(0.5f, {0, 50})}));
  frame(0.75f);
  EXPECT_FLOAT_EQ(node->getPositionX(), 75);
  frame(0.75f);  // crosses the boundary: 0.25 s into the second move
  EXPECT_FLOAT_EQ(node->getPositionX(), 150);
  frame(0.75f);  // ends the second move, fires the call, and 0.25 s of the last step
  EXPECT_EQ(xAtCall, (std::vector<float>{200}));
  EXPECT_FLOAT_EQ(node->getPositionY(), 25);
  // Only 0.25 s of the last step is left, so the surplus 0.5 s must not carry the node past y =
  // 50.
  frame(0.75f);
  EXPECT_EQ(node->getPosition(), Point(200, 50));
  EXPECT_EQ(node->numberOfRunningActions(), 0u);

  // A whole sequence inside one long frame.
  Node* other = child();
  int calls = 0;
  other->runAction(Sequence::create({MoveBy::create(0.1f, {10, 0}), MoveBy::create(0.1f, {10, 0}),
                                     CallFunc::create([&](Node*) { ++calls; })}));
  frame(1.0f);
  EXPECT_EQ(other->getPosition(), Point(20, 0));
  EXPECT_EQ(calls, 1);
}

TEST_F(ActionsTest, ZeroDurationMovesEndAtTheirTargetAtOnce) {
  Node* node = child();
  node->runAction(MoveTo::create(0, {30, 40}));
  frame(0);
  EXPECT_EQ(node->getPosition(), Point(30, 40));
  EXPECT_EQ(node->numberOfRunningActions(), 0u);
  // Inside a sequence a zero-length step takes no time from the next one.
  std::vector<Point> seen;
  node->runAction(Sequence::create({MoveBy::create(0, {1, 1}), CallFunc::create([&](Node* n) {
                                      seen.push_back(n->getPosition());
                                    }),
                                    MoveBy::create(1, {10, 0})}));
  // The first step moves (30, 40) to (31, 41) in no time, so the whole 0.5 s goes to the last
  // move: 31 + 5 = 36.
  frame(0.5f);
  EXPECT_EQ(seen, (std::vector<Point>{Point(31, 41)}));
  EXPECT_FLOAT_EQ(node->getPositionX(), 36);
}

TEST_F(ActionsTest, FadeAndScaleInterpolateFromTheStartValue) {
  Node* node = child();
  node->setOpacity(100);
  node->setScale(2);
  node->runAction(FadeTo::create(1, 200));
  node->runAction(ScaleTo::create(1, 4, 0));
  // Both actions run side by side. Halfway, opacity is 100 + 50 = 150, x scale goes from 2 to 3
  // and y scale from 2 to 1.
  frame(0.5f);
  EXPECT_EQ(node->getOpacity(), 150);
  EXPECT_FLOAT_EQ(node->getScaleX(), 3);
  EXPECT_FLOAT_EQ(node->getScaleY(), 1);
  frame(0.5f);
  EXPECT_EQ(node->getOpacity(), 200);
  EXPECT_FLOAT_EQ(node->getScaleX(), 4);
  EXPECT_FLOAT_EQ(node->getScaleY(), 0);
  // FadeIn / FadeOut ignore the opacity they start from.
  node->runAction(FadeOut::create(1));
  frame(0.25f);
  // 255 * 0.75 = 191.25, cut to 191; a fade starting from the current 200 would give 150.
  EXPECT_EQ(node->getOpacity(), 191);
  frame(1);
  EXPECT_EQ(node->getOpacity(), 0);
  node->runAction(FadeIn::create(1));
  frame(2);
  EXPECT_EQ(node->getOpacity(), 255);
}

TEST_F(ActionsTest, RepeatForeverCarriesTheLeftOverTimeIntoTheNextRound) {
  Node* node = child();
  int rounds = 0;
  Action* repeat = node->runAction(RepeatForever::create(
      Sequence::create({MoveBy::create(1, {10, 0}), CallFunc::create([&](Node*) { ++rounds; })})));
  frames(10, 0.25f);  // 2.5 s
  EXPECT_EQ(rounds, 2);
  EXPECT_FLOAT_EQ(node->getPositionX(), 25);
  // Time goes from 2.5 s to 5.5 s, so rounds three, four and five end in this frame and the sixth
  // is half done: x = 55.
  frame(3.0f);  // three more boundaries in one frame
  EXPECT_EQ(rounds, 5);
  EXPECT_FLOAT_EQ(node->getPositionX(), 55);
  EXPECT_FALSE(repeat->isDone());
  node->stopAction(repeat);
  frame(1);
  EXPECT_EQ(rounds, 5);
  EXPECT_EQ(RepeatForever::create(nullptr), nullptr);
}

TEST_F(ActionsTest, ACallMayStopEveryActionOfItsNode) {
  Node* node = child();
  int after = 0;
  // The call removes the sequence that is being stepped, so its next step must not run. The move
  // was added later and is dropped before its first step, which is why x stays exactly 0.
  node->runAction(Sequence::create({CallFunc::create([](Node* n) { n->stopAllActions(); }),
                                    CallFunc::create([&](Node*) { ++after; })}));
  node->runAction(MoveBy::create(1, {100, 0}));
  frames(3);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(node->numberOfRunningActions(), 0u);
  EXPECT_EQ(node->getPositionX(), 0);
  // A call that stops itself still has its captures for the rest of the call.
  Node* other = child();
  std::string seen;
  // Stopping drops the manager's hold on the action that owns this lambda. Forty characters exceed
  // the usual small-string buffer, so the captured word lives on the heap and reading it after an
  // early free would show.
  other->runAction(CallFunc::create([word = std::string(40, 'w'), &seen](Node* n) {
    n->stopAllActions();
    seen = word;
  }));
  frames(2);
  EXPECT_EQ(seen, std::string(40, 'w'));
  EXPECT_EQ(other->numberOfRunningActions(), 0u);
}

TEST_F(ActionsTest, CallFuncWithTheNodeRetainsItsTargetUntilItIsGone) {
  Splash* target = Splash::create();
  target->retain();
  Node* node = child();
  node->runAction(CallFunc::create(target, callfuncN_selector(Splash::touched)));
  // Clearing the pool drops the creation reference, leaving two: the retain() above and the one
  // held by the action. Once the call has run and the pool is cleared again, only the test's own
  // remains.
  AutoreleasePool::instance().clear();
  EXPECT_EQ(target->getReferenceCount(), 2u);
  frame();
  EXPECT_EQ(target->touchedNode, node);
  AutoreleasePool::instance().clear();
  EXPECT_EQ(target->getReferenceCount(), 1u);
  target->release();
  EXPECT_EQ(CallFunc::create(nullptr, callfunc_selector(Splash::gotoNext)), nullptr);
}

TEST_F(ActionsTest, ActionsWaitWhileTheirNodeIsNotRunning) {
  Node* loose = Node::create();
  loose->runAction(MoveBy::create(1, {60, 0}));
  frames(30);
  EXPECT_EQ(loose->getPositionX(), 0);
  scene->addChild(loose);
  // Half a second at 60 units per second gives 30. The half second spent outside the scene is not
  // caught up, or x would reach 60.
  frames(30);
  EXPECT_NEAR(loose->getPositionX(), 30, 1e-3);
}

TEST_F(ActionsTest, TagsFindAndStopActions) {
  Node* node = child();
  Action* move = MoveBy::create(1, {10, 0});
  move->setTag(5);
  node->runAction(move);
  node->runAction(DelayTime::create(1));
  EXPECT_EQ(node->getActionByTag(5), move);
  EXPECT_EQ(node->getActionByTag(6), nullptr);
  EXPECT_EQ(node->numberOfRunningActions(), 2u);
  node->stopActionByTag(5);
  EXPECT_EQ(node->numberOfRunningActions(), 1u);
  EXPECT_EQ(node->getActionByTag(5), nullptr);
  // Running the same action twice at once is refused.
  Action* delay = DelayTime::create(1);
  node->runAction(delay);
  // The refusal is logged and changes nothing: the untagged delay from before plus this one make
  // 2, not 3.
  node->runAction(delay);
  EXPECT_EQ(node->numberOfRunningActions(), 2u);
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("Assert failed: ", 0), 0u);
  EXPECT_EQ(Sequence::create({nullptr}), nullptr);
}

TEST_F(ActionsTest, PausingTheDirectorStopsActions) {
  Node* node = child();
  node->runAction(MoveBy::create(1, {60, 0}));
  Director::getInstance()->pause();
  frames(10);
  EXPECT_EQ(node->getPositionX(), 0);
  Director::getInstance()->resume();
  // Ten frames are 1/6 s, so x is 60 / 6 = 10; the ten paused frames add nothing.
  frames(10);
  EXPECT_NEAR(node->getPositionX(), 10, 1e-3);
}

}  // namespace
