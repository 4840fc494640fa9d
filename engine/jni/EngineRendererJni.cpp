// Native methods of the engine's Java renderer (org.engine.lib.EngineRenderer) other than its
// native init, which belongs to the game: paths, frames, pause and resume, touches, the back key,
// scene name.
// The renderer calls every one of them on its GL thread.
#include <jni.h>

#include <string>

#include "engine/base/Log.h"
#include "engine/base/String.h"
#include "engine/core/FileUtils.h"
#include "engine/jni/Application.h"
#include "engine/jni/JniHelper.h"
#include "engine/jni/TouchDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

namespace {

// The host's directories must be absolute: a relative one would move with the working directory.
bool absoluteDirectory(const std::string& path, const char* what) {
  if (path.empty() || path[0] != '/') {
    engine::log("EngineRenderer: the %s must be an absolute path, got \"%s\"", what, path.c_str());
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_org_engine_lib_EngineRenderer_nativeSetPaths(JNIEnv* env, jclass,
                                                                             jstring writableDir,
                                                                             jstring assetDir) {
  const std::string writable = engine::JniHelper::jstringToString(env, writableDir);
  const std::string assets = engine::JniHelper::jstringToString(env, assetDir);
  if (!absoluteDirectory(writable, "writable directory") ||
      !absoluteDirectory(assets, "asset directory")) {
    return JNI_FALSE;
  }
  engine::FileUtils* files = engine::FileUtils::getInstance();
  files->setWritablePath(writable);
  // Relative search paths (the package's own entries, last in the search order) resolve here.
  files->setResourceRootPath(assets);
  return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_org_engine_lib_EngineRenderer_nativeRender(JNIEnv*, jclass,
                                                                           jfloat dt) {
  engine::Director* director = engine::Director::getInstance();
  director->mainLoop(dt);
  return director->isEnded() ? JNI_FALSE : JNI_TRUE;
}

JNIEXPORT void JNICALL Java_org_engine_lib_EngineRenderer_nativeOnPause(JNIEnv*, jclass) {
  // Fingers down when the app leaves the screen never come up: their holders hear "cancelled".
  engine::TouchDispatcher::cancelAll();
  if (engine::Application* app = engine::Application::getInstance()) {
    app->applicationDidEnterBackground();
  }
}

JNIEXPORT void JNICALL Java_org_engine_lib_EngineRenderer_nativeOnResume(JNIEnv*, jclass) {
  if (engine::Application* app = engine::Application::getInstance()) {
    app->applicationWillEnterForeground();
  }
}

JNIEXPORT void JNICALL Java_org_engine_lib_EngineRenderer_nativeTouchesBegin(JNIEnv*, jclass,
                                                                             jint id, jfloat x,
                                                                             jfloat y) {
  engine::TouchDispatcher::dispatch(engine::TouchDispatcher::Phase::kBegan, id, x, y);
}

JNIEXPORT void JNICALL Java_org_engine_lib_EngineRenderer_nativeTouchesMove(JNIEnv*, jclass,
                                                                            jint id, jfloat x,
                                                                            jfloat y) {
  engine::TouchDispatcher::dispatch(engine::TouchDispatcher::Phase::kMoved, id, x, y);
}

JNIEXPORT void JNICALL Java_org_engine_lib_EngineRenderer_nativeTouchesEnd(JNIEnv*, jclass, jint id,
                                                                           jfloat x, jfloat y) {
  engine::TouchDispatcher::dispatch(engine::TouchDispatcher::Phase::kEnded, id, x, y);
}

JNIEXPORT void JNICALL Java_org_engine_lib_EngineRenderer_nativeTouchesCancel(JNIEnv*, jclass,
                                                                              jint id, jfloat x,
                                                                              jfloat y) {
  engine::TouchDispatcher::dispatch(engine::TouchDispatcher::Phase::kCancelled, id, x, y);
}

JNIEXPORT void JNICALL Java_org_engine_lib_EngineRenderer_nativeKeyBack(JNIEnv*, jclass) {
  engine::TouchDispatcher::backKey();
}

// The naming string of the running scene ("Movie Scene", ...), or null when it has none.
JNIEXPORT jstring JNICALL Java_org_engine_lib_EngineRenderer_nativeRunningSceneName(JNIEnv* env,
                                                                                    jclass) {
  engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
  if (!scene) return nullptr;
  auto* name = dynamic_cast<engine::String*>(scene->getUserObject());
  if (!name) return nullptr;
  return engine::JniHelper::newString(env, name->str());
}

}  // extern "C"
