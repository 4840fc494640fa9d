// Tests the engine renderer's native methods that need no GL surface, and the touch dispatcher.
#include <gtest/gtest.h>
#include <jni.h>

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

class TouchRecorder : public engine::TouchDelegate {
 public:
  void onTouchBegan(int id, const engine::Point& p) override { add("began", id, p); }
  void onTouchMoved(int id, const engine::Point& p) override { add("moved", id, p); }
  void onTouchEnded(int id, const engine::Point& p) override { add("ended", id, p); }
  std::vector<std::string> seen;

 private:
  void add(const char* what, int id, const engine::Point& p) {
    seen.push_back(std::string(what) + " " + std::to_string(id) + " " +
                   std::to_string(static_cast<int>(p.x)) + "," +
                   std::to_string(static_cast<int>(p.y)));
  }
};

TEST(EngineRendererJni, TouchesReachDelegatesInDesignUnits) {
  engine::Director* director = engine::Director::getInstance();
  director->setFrameSize(1280, 2220);
  director->setDesignResolutionSize(640, 1110, engine::ResolutionPolicy::FIXED_WIDTH);
  TouchRecorder a, b;
  engine::TouchDispatcher& touches = engine::TouchDispatcher::shared();
  touches.addDelegate(&a);
  touches.addDelegate(&a);  // once only
  touches.addDelegate(&b);
  // Window pixel (200, 220), origin top left -> design (100, 1110 - 110).
  Java_org_engine_lib_EngineRenderer_nativeTouchesBegin(nullptr, nullptr, 3, 200, 220);
  touches.removeDelegate(&b);
  Java_org_engine_lib_EngineRenderer_nativeTouchesMove(nullptr, nullptr, 3, 400, 220);
  Java_org_engine_lib_EngineRenderer_nativeTouchesEnd(nullptr, nullptr, 3, 400, 2220);
  touches.removeDelegate(&a);
  Java_org_engine_lib_EngineRenderer_nativeTouchesBegin(nullptr, nullptr, 4, 0, 0);
  EXPECT_EQ(a.seen,
            (std::vector<std::string>{"began 3 100,1000", "moved 3 200,1000", "ended 3 200,0"}));
  EXPECT_EQ(b.seen, (std::vector<std::string>{"began 3 100,1000"}));
  EXPECT_EQ(touches.delegateCount(), 0u);
  engine::Director::destroyInstance();
}

}  // namespace
