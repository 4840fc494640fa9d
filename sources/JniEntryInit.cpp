// The engine renderer's native init: the host's GL surface exists; start the game once.
#include <jni.h>

#include "AppDelegate.h"
#include "engine/jni/HostView.h"

extern "C" JNIEXPORT void JNICALL Java_org_engine_lib_EngineRenderer_nativeInit(JNIEnv* env,
                                                                                jobject renderer,
                                                                                jint width,
                                                                                jint height) {
  (void)env;
  (void)renderer;
  engine::HostView& view = engine::HostView::shared();
  // A surface created again after a lost GL context: the game runs on, nothing is reloaded.
  if (view.isAttached()) return;
  view.setFrameSize(static_cast<float>(width), static_cast<float>(height));
  // Lives until the process ends; the Application base registers it as the running one.
  new AppDelegate();
  engine::Application::getInstance()->run();
}
