// Tests the start of the game through the real entry points: native init, the launch handler's
// resolution policy, the splash and its hand-over, background and foreground.
#include <gtest/gtest.h>
#include <jni.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "GameSettings.h"
#include "MovieLayer.h"
#include "StartupTestSupport.h"
#include "engine/base/String.h"
#include "engine/core/FileUtils.h"
#include "engine/core/NotificationCenter.h"
#include "engine/jni/HostView.h"
#include "engine/render/GLView.h"
#include "engine/scene/Director.h"
#include "engine/scene/InputRouter.h"
#include "engine/scene/Scene.h"
#include "tests/engine/core/TempDir.h"
#include "tests/support/net/RefusedPort.h"

extern "C" {
// Starts the game through its JNI entry points with null JNI arguments and steps
// Director::mainLoop by hand at 1/60 s, so that a start can be checked frame by frame. The fixture
// registers a GLView with HostView before nativeInit runs; the tests then read the outcome from
// the Director, Application and NotificationCenter singletons. That state belongs to the process,
// so TearDown destroys or resets it. Scenes are told apart by the string kept as their user
// object.
void Java_org_engine_lib_EngineRenderer_nativeInit(JNIEnv*, jobject, jint, jint);
void Java_org_engine_lib_EngineRenderer_nativeTouchesBegin(JNIEnv*, jclass, jint, jfloat, jfloat);
void Java_org_engine_lib_EngineRenderer_nativeTouchesEnd(JNIEnv*, jclass, jint, jfloat, jfloat);
}

namespace {

using startup_test::CapturedLog;

std::string sceneName(engine::Scene* scene) {
  // A missing scene and a user object that is not an engine::String both give "", so a wrong scene
  // shows up as a failed comparison instead of a null access.
  if (!scene) return "";
  auto* name = dynamic_cast<engine::String*>(scene->getUserObject());
  return name ? name->str() : "";
}

class StartupChain : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = engine::GLView::create();
    ASSERT_NE(view_, nullptr);
    engine::HostView::shared().reset();
    // nativeInit takes no view, so the view must be registered before it runs. HostView gets the
    // raw pointer here, while view_ keeps the ownership.
    engine::HostView::shared().setRenderer(view_.get());
    engine::FileUtils::getInstance()->setSearchPaths(
        {std::string(GAME_SOURCE_DIR) + "/tests/host/assets"});
    // The update screen after the splash writes under the writable folder and asks the
    // resource server at once: a folder of this test's own (not the shared temporary folder)
    // and a port that refuses (not the demo's, which a demo run alongside may be serving).
    engine::FileUtils::getInstance()->setWritablePath(writable_.path());
    GameSettings::shared().set("resource_port", std::to_string(refused_.port()), "test");
  }
  void TearDown() override {
    // Deleting null does nothing in C++, so a test that has not called init needs no check here.
    delete engine::Application::getInstance();
    engine::Director::destroyInstance();
    engine::HostView::shared().reset();
    engine::NotificationCenter::destroyInstance();
    engine::FileUtils::destroyInstance();
    // Freed after the Director and HostView have let go, because both work with the raw pointer.
    view_.reset();
    GameSettings::shared().reload("");
  }
  void init(int width, int height) {
    Java_org_engine_lib_EngineRenderer_nativeInit(nullptr, nullptr, width, height);
  }
  std::unique_ptr<engine::GLView> view_;
  // Members are constructed before SetUp runs, so the folder and the refusing port are ready when
  // the settings are made from them.
  TempDir writable_;
  testsupport::RefusedPort refused_;
};

TEST_F(StartupChain, ResolutionPolicyFromTheFrameAspect) {
  using P = engine::ResolutionPolicy;
  struct Case {
    int width, height;
    P policy;
    float designWidth, designHeight, scale;
  } cases[] = {
      {720, 1280, P::FIXED_WIDTH, 640, 1138, 1.125f},
      {480, 854, P::FIXED_WIDTH, 640, 1139, 0.75f},
      {768, 1024, P::FIXED_HEIGHT, 833, 1110, 1024.0f / 1110},
      {480, 800, P::FIXED_HEIGHT, 666, 1110, 800.0f / 1110},  // 0.6f lies above 0.6
      {600, 1000, P::FIXED_HEIGHT, 600 * 1110 / 1000.0f, 1110, 1000.0f / 1110},
      {640, 1110, P::FIXED_WIDTH, 640, 1110, 1.0f},
  };
  for (const Case& c : cases) {
    // A second nativeInit on a live Application is ignored, so each case needs a fresh fixture.
    // The framework's own TearDown still cleans up after the last case.
    TearDown();
    SetUp();
    init(c.width, c.height);
    engine::Director* director = engine::Director::getInstance();
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
    EXPECT_EQ(director->getResolutionPolicy(), c.policy) << what;
    EXPECT_EQ(director->getWinSize(), engine::Size(std::ceil(c.designWidth), c.designHeight))
        << what << " got " << director->getWinSize().width << "x" << director->getWinSize().height;
    // The scale comes from the fixed side and must be the same on both axes, or the picture would
    // be stretched.
    EXPECT_FLOAT_EQ(director->getScaleX(), c.scale) << what;
    EXPECT_FLOAT_EQ(director->getScaleY(), c.scale) << what;
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60) << what;
    EXPECT_EQ(director->getFrameRenderer(), view_.get()) << what;
  }
}

// 0 / 0 gives no aspect ratio to compare, so neither of the fixed-side policies can be chosen.
TEST_F(StartupChain, AZeroFrameShowsAll) {
  init(0, 0);
  EXPECT_EQ(engine::Director::getInstance()->getResolutionPolicy(),
            engine::ResolutionPolicy::SHOW_ALL);
}

// The second size, 480x800, would choose FIXED_HEIGHT on a first init, so an unchanged policy and
// a frame size of 720x1280 show that the call had no effect.
TEST_F(StartupChain, ASecondNativeInitChangesNothing) {
  init(720, 1280);
  engine::Application* app = engine::Application::getInstance();
  ASSERT_NE(app, nullptr);
  engine::Director* director = engine::Director::getInstance();
  // The splash becomes the running scene during a frame, so one has to pass before its pointer can
  // be taken for the comparison.
  director->mainLoop(1.0f / 60);
  engine::Scene* splash = director->getRunningScene();
  ASSERT_EQ(sceneName(splash), "Movie Scene");
  // Created after the first init, so the count covers just the second call and the frame that
  // follows it.
  CapturedLog log;
  init(480, 800);
  director->mainLoop(1.0f / 60);
  EXPECT_EQ(engine::Application::getInstance(), app);
  EXPECT_EQ(director->getRunningScene(), splash);
  EXPECT_EQ(director->getSceneCount(), 1u);
  EXPECT_EQ(director->getFrameSize(), engine::Size(720, 1280));
  EXPECT_EQ(director->getResolutionPolicy(), engine::ResolutionPolicy::FIXED_WIDTH);
  EXPECT_EQ(log.countContaining("Assert failed"), 0);
}

TEST_F(StartupChain, SplashHandsOverAtFrame300AndIgnoresTouches) {
  // At this size the scale is 1, so frame and design coordinates agree and the tap at 320, 555
  // hits the centre of the logo.
  init(640, 1110);
  engine::Director* director = engine::Director::getInstance();
  std::vector<std::string> seen;
  // Indexed by frame number, 1 to 303, so slot 0 stays unused; seen is filled by push_back and
  // holds frame n at n - 1.
  std::vector<int> opacity(304, -1);
  engine::Node* logo = nullptr;
  for (int frame = 1; frame <= 303; ++frame) {
    if (frame % 50 == 0) {
      // A tap in the middle of the logo: nothing listens, nothing changes.
      Java_org_engine_lib_EngineRenderer_nativeTouchesBegin(nullptr, nullptr, 0, 320, 555);
      Java_org_engine_lib_EngineRenderer_nativeTouchesEnd(nullptr, nullptr, 0, 320, 555);
    }
    director->mainLoop(1.0f / 60);
    seen.push_back(sceneName(director->getRunningScene()));
    if (frame == 1) {
      engine::Scene* splash = director->getRunningScene();
      ASSERT_EQ(splash->getChildrenCount(), 1u);
      engine::Node* layer = splash->getChildren()[0];
      ASSERT_NE(dynamic_cast<MovieLayer*>(layer), nullptr);
      ASSERT_EQ(layer->getChildrenCount(), 1u);
      logo = layer->getChildren()[0];
      // The splash is replaced before the loop ends. Without this reference the opacity reads of
      // the last frames could touch a freed node.
      logo->retain();
      EXPECT_EQ(logo->getPosition(), engine::Point(320, 555));
    }
    opacity[frame] = logo->getOpacity();
  }
  // Fade in over 2 s, hold 1 s, fade out over 2 s.
  EXPECT_NEAR(opacity[60], 128, 2);
  // At 60 frames a second, frame 120 is 2 s, 180 is 3 s and 300 is 5 s. The checks at 60 and 240
  // fall half-way through a fade, at 127.5, hence their tolerance.
  EXPECT_EQ(opacity[120], 255);
  EXPECT_EQ(opacity[150], 255);
  EXPECT_EQ(opacity[180], 255);
  EXPECT_NEAR(opacity[240], 128, 2);
  EXPECT_EQ(opacity[300], 0);
  logo->release();
  EXPECT_EQ(engine::InputRouter::shared().heldTouchCount(), 0u);  // no splash node took one
  // Frames 1..300 show the splash (its 5 s of actions end during frame 300); the replacement
  // takes effect at the start of the next frame.
  for (int frame = 1; frame <= 300; ++frame) {
    ASSERT_EQ(seen[frame - 1], "Movie Scene") << "frame " << frame;
  }
  // Index 300 is frame 301, the first one after the splash has ended.
  EXPECT_EQ(seen[300], "Update Scene");
}

TEST_F(StartupChain, BackgroundThenForegroundPostOneOfEach) {
  init(720, 1280);
  engine::Director* director = engine::Director::getInstance();
  director->mainLoop(1.0f / 60);
  std::vector<std::string> posted;
  engine::Scene* observer = engine::Scene::create();
  observer->retain();
  for (const char* name : {"APP_ENTER_BACKGROUND", "APP_ENTER_FOREGROUND"}) {
    engine::NotificationCenter::getInstance()->addCallbackObserver(
        observer, [&posted, name](engine::Ref*) { posted.push_back(name); }, name);
  }
  engine::Application* app = engine::Application::getInstance();
  app->applicationDidEnterBackground();
  EXPECT_TRUE(director->isPaused());
  EXPECT_FALSE(director->isAnimating());
  // Comparing the whole vector also catches a duplicate or a notification posted too early.
  EXPECT_EQ(posted, std::vector<std::string>{"APP_ENTER_BACKGROUND"});
  app->applicationWillEnterForeground();
  EXPECT_FALSE(director->isPaused());
  EXPECT_TRUE(director->isAnimating());
  EXPECT_EQ(posted, (std::vector<std::string>{"APP_ENTER_BACKGROUND", "APP_ENTER_FOREGROUND"}));
  // The callbacks hold a reference to the local vector posted, so they must be gone before this
  // function returns.
  engine::NotificationCenter::getInstance()->removeAllObservers(observer);
  observer->release();
}

}  // namespace
