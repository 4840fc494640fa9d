// Native methods of the engine's Java renderer that own the GL surface: create it (an EGL
// context, headless or in a window), hand over the window's input, screenshot its last frame,
// destroy it. GL thread only.
#include <jni.h>

#include <memory>
#include <string>

#include "engine/base/Log.h"
#include "engine/jni/HostView.h"
#include "engine/jni/JniHelper.h"
#include "engine/render/GLView.h"

namespace {

std::unique_ptr<engine::GLView>& surface() {
  static std::unique_ptr<engine::GLView> view;
  return view;
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_org_engine_lib_EngineRenderer_nativeCreateSurface(JNIEnv*, jclass,
                                                                                  jint width,
                                                                                  jint height,
                                                                                  jboolean window) {
  if (surface()) {
    // The surface came back: keep the context (nothing of the game is reloaded), take the size.
    surface()->setFrameSize(width, height);
    engine::HostView::shared().setFrameSize(static_cast<float>(width), static_cast<float>(height));
    return JNI_TRUE;
  }
  engine::GLView::Options options;
  options.width = width;
  options.height = height;
  options.window = window == JNI_TRUE;
  options.title = "zentor";
  surface() = engine::GLView::create(options);
  if (!surface()) {
    engine::log("EngineRenderer: no GL surface of %d x %d", static_cast<int>(width),
                static_cast<int>(height));
    return JNI_FALSE;
  }
  engine::HostView::shared().setRenderer(surface().get());
  return JNI_TRUE;
}

// Fills `events` with {kind, x, y} triples of the window's input (graphics::WindowInput::Kind
// numbers, window pixels) and returns how many; the host turns them into touches and keys.
JNIEXPORT jint JNICALL Java_org_engine_lib_EngineRenderer_nativePollWindowInput(JNIEnv* env, jclass,
                                                                                jintArray events) {
  if (!surface() || !events) return 0;
  constexpr size_t kBatch = 64;
  engine::graphics::WindowInput taken[kBatch];
  const size_t room = static_cast<size_t>(env->GetArrayLength(events)) / 3;
  const size_t count = surface()->takeWindowInput(taken, room < kBatch ? room : kBatch);
  jint flat[kBatch * 3];
  for (size_t i = 0; i < count; ++i) {
    flat[i * 3] = static_cast<jint>(taken[i].kind);
    flat[i * 3 + 1] = taken[i].x;
    flat[i * 3 + 2] = taken[i].y;
  }
  env->SetIntArrayRegion(events, 0, static_cast<jsize>(count * 3), flat);
  return static_cast<jint>(count);
}

JNIEXPORT jboolean JNICALL Java_org_engine_lib_EngineRenderer_nativeScreenshot(JNIEnv* env, jclass,
                                                                               jstring path) {
  if (!surface()) {
    engine::log("EngineRenderer: no surface to take a screenshot of");
    return JNI_FALSE;
  }
  return surface()->saveScreenshot(engine::JniHelper::jstringToString(env, path)) ? JNI_TRUE
                                                                                  : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_org_engine_lib_EngineRenderer_nativeDestroySurface(JNIEnv*, jclass) {
  engine::HostView::shared().setRenderer(nullptr);
  surface().reset();
}

}  // extern "C"
