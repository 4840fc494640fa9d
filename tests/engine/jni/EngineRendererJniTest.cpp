// Tests the engine renderer's native methods that need no GL surface: frames, pause, touches, keys.
#include <gtest/gtest.h>
#include <jni.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/String.h"
#include "engine/core/FileUtils.h"
#include "engine/jni/Application.h"
#include "engine/jni/TouchDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

extern "C" {
jboolean Java_org_engine_lib_EngineRenderer_nativeSetPaths(JNIEnv*, jclass, jstring, jstring);
jboolean Java_org_engine_lib_EngineRenderer_nativeRender(JNIEnv*, jclass, jfloat);
void Java_org_engine_lib_EngineRenderer_nativeOnPause(JNIEnv*, jclass);
void Java_org_engine_lib_EngineRenderer_nativeOnResume(JNIEnv*, jclass);
void Java_org_engine_lib_EngineRenderer_nativeTouchesBegin(JNIEnv*, jclass, jint, jfloat, jfloat);
void Java_org_engine_lib_EngineRenderer_nativeTouchesMove(JNIEnv*, jclass, jint, jfloat, jfloat);
void Java_org_engine_lib_EngineRenderer_nativeTouchesEnd(JNIEnv*, jclass, jint, jfloat, jfloat);
void Java_org_engine_lib_EngineRenderer_nativeTouchesCancel(JNIEnv*, jclass, jint, jfloat, jfloat);
void Java_org_engine_lib_EngineRenderer_nativeKeyBack(JNIEnv*, jclass);
}

namespace {

class Recorder : public engine::Application {
 public:
  bool applicationDidFinishLaunching() override { return true; }
  void applicationDidEnterBackground() override { calls.push_back("background"); }
  void applicationWillEnterForeground() override { calls.push_back("foreground"); }
  std::vector<std::string> calls;
};

TEST(EngineRendererJni, PauseAndResumeReachTheApplication) {
  // Without an application nothing happens (and nothing crashes).
  Java_org_engine_lib_EngineRenderer_nativeOnPause(nullptr, nullptr);
  Recorder app;
  Java_org_engine_lib_EngineRenderer_nativeOnPause(nullptr, nullptr);
  Java_org_engine_lib_EngineRenderer_nativeOnResume(nullptr, nullptr);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"background", "foreground"}));
}

TEST(EngineRendererJni, RenderRunsFramesUntilTheDirectorEnds) {
  engine::Director* director = engine::Director::getInstance();
  director->runWithScene(engine::Scene::create());
  EXPECT_EQ(Java_org_engine_lib_EngineRenderer_nativeRender(nullptr, nullptr, 1.0f / 60), JNI_TRUE);
  EXPECT_NE(director->getRunningScene(), nullptr);
  director->end();
  EXPECT_EQ(Java_org_engine_lib_EngineRenderer_nativeRender(nullptr, nullptr, 1.0f / 60),
            JNI_FALSE);
  engine::Director::destroyInstance();
}

TEST(EngineRendererJni, NullDirectoriesAreRefused) {
  // A null Java string reads as "", which is not an absolute path.
  const std::string before = engine::FileUtils::getInstance()->getWritablePath();
  EXPECT_EQ(Java_org_engine_lib_EngineRenderer_nativeSetPaths(nullptr, nullptr, nullptr, nullptr),
            JNI_FALSE);
  EXPECT_EQ(engine::FileUtils::getInstance()->getWritablePath(), before);
}

// Notes each touch (rounded design units) and takes every finger.
class TouchJournal : public engine::TouchListener {
 public:
  TouchJournal() { autorelease(); }
  bool onTouchBegan(engine::Node*, const engine::Touch& t) override {
    return add("began", t), true;
  }
  void onTouchMoved(engine::Node*, const engine::Touch& t) override { add("moved", t); }
  void onTouchEnded(engine::Node*, const engine::Touch& t) override { add("ended", t); }
  void onTouchCancelled(engine::Node*, const engine::Touch& t) override { add("cancelled", t); }
  std::vector<std::string> seen;

 private:
  void add(const char* what, const engine::Touch& t) {
    seen.push_back(std::string(what) + " " + std::to_string(t.id) + " " +
                   std::to_string(static_cast<int>(std::lround(t.location.x))) + "," +
                   std::to_string(static_cast<int>(std::lround(t.location.y))));
  }
};

class BackCounter : public engine::BackKeyListener {
 public:
  BackCounter() { autorelease(); }
  bool onBackKey(engine::Node*) override { return ++count, true; }
  int count = 0;
};

// A running scene whose one node takes every touch.
TouchJournal* listenOnRunningScene() {
  engine::Director* director = engine::Director::getInstance();
  engine::Scene* scene = engine::Scene::create();
  auto* journal = new TouchJournal();  // the autorelease pool and the node share it
  scene->setTouchListener(journal);
  director->runWithScene(scene);
  director->mainLoop(1.0f / 60);
  return journal;
}

TEST(EngineRendererJni, TouchesArriveInDesignUnitsWithTheLetterboxTakenOut) {
  // Window pixels (origin top left) to design units (origin bottom left), worked out by hand.
  struct Case {
    float frameW, frameH;
    engine::ResolutionPolicy policy;
    float x, y;          // window pixel
    const char* design;  // what the node hears
  } cases[] = {
      // Fixed width at scale 2: (200, 220) -> (100, 1110 - 110).
      {1280, 2220, engine::ResolutionPolicy::FIXED_WIDTH, 200, 220, "100,1000"},
      // Show all, bars left and right: 1000 x 1110 at scale 1 puts the design area at x 180.
      {1000, 1110, engine::ResolutionPolicy::SHOW_ALL, 180, 0, "0,1110"},
      {1000, 1110, engine::ResolutionPolicy::SHOW_ALL, 820, 1110, "640,0"},
      // Show all, bars above and below: 1280 x 3000 at scale 2, the area starts at y 390.
      {1280, 3000, engine::ResolutionPolicy::SHOW_ALL, 640, 610, "320,1000"},
      // A touch on the bar lands outside the design area (nodes there do not contain it).
      {1280, 3000, engine::ResolutionPolicy::SHOW_ALL, 0, 0, "0,1305"},
  };
  for (const Case& c : cases) {
    engine::Director* director = engine::Director::getInstance();
    director->setFrameSize(c.frameW, c.frameH);
    director->setDesignResolutionSize(640, 1110, c.policy);
    TouchJournal* journal = listenOnRunningScene();
    Java_org_engine_lib_EngineRenderer_nativeTouchesBegin(nullptr, nullptr, 3, c.x, c.y);
    Java_org_engine_lib_EngineRenderer_nativeTouchesEnd(nullptr, nullptr, 3, c.x, c.y);
    EXPECT_EQ(journal->seen, (std::vector<std::string>{std::string("began 3 ") + c.design,
                                                       std::string("ended 3 ") + c.design}))
        << c.frameW << "x" << c.frameH << " at " << c.x << "," << c.y;
    engine::Director::destroyInstance();
    engine::AutoreleasePool::instance().clear();
  }
}

TEST(EngineRendererJni, PauseCancelsHeldTouchesAndTheBackKeyReachesTheScene) {
  engine::Director* director = engine::Director::getInstance();
  director->setFrameSize(640, 1110);
  director->setDesignResolutionSize(640, 1110, engine::ResolutionPolicy::SHOW_ALL);
  TouchJournal* journal = listenOnRunningScene();
  auto* back = new BackCounter();
  director->getRunningScene()->setBackKeyListener(back);
  Java_org_engine_lib_EngineRenderer_nativeTouchesBegin(nullptr, nullptr, 0, 10, 10);
  Java_org_engine_lib_EngineRenderer_nativeTouchesBegin(nullptr, nullptr, 1, 20, 20);
  Java_org_engine_lib_EngineRenderer_nativeTouchesMove(nullptr, nullptr, 1, 30, 30);
  Java_org_engine_lib_EngineRenderer_nativeTouchesCancel(nullptr, nullptr, 1, 31, 31);
  Java_org_engine_lib_EngineRenderer_nativeOnPause(nullptr, nullptr);
  Java_org_engine_lib_EngineRenderer_nativeTouchesEnd(nullptr, nullptr, 0, 10, 10);    // too late
  Java_org_engine_lib_EngineRenderer_nativeTouchesBegin(nullptr, nullptr, 2, NAN, 5);  // refused
  Java_org_engine_lib_EngineRenderer_nativeKeyBack(nullptr, nullptr);
  EXPECT_EQ(journal->seen,
            (std::vector<std::string>{"began 0 10,1100", "began 1 20,1090", "moved 1 30,1080",
                                      "cancelled 1 31,1079", "cancelled 0 10,1100"}));
  EXPECT_EQ(back->count, 1);
  engine::Director::destroyInstance();
  engine::AutoreleasePool::instance().clear();
}

}  // namespace
