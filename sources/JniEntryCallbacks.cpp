// The library's JNI entry points: JNI_OnLoad and the host's login, logout and exit callbacks.
#include <jni.h>

#include <string>
#include <utility>
#include <vector>

#include "FenxPlatform.h"
#include "engine/base/Log.h"
#include "engine/jni/JniHelper.h"
#include "engine/scene/Director.h"
#include "engine/script/LuaEngine.h"

extern "C" {

JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* reserved) {
  (void)reserved;
  engine::JniHelper::setJavaVM(vm);
  return JNI_VERSION_1_4;
}

// The host calls these on the GL thread, the only thread that uses the script runtime.
JNIEXPORT void JNICALL Java_cn_quil_zentor_Zentor_onLogin(JNIEnv* env, jclass host, jstring userId,
                                                          jstring userName, jstring nickName,
                                                          jstring token) {
  (void)host;
  engine::log("Java_cn_quil_Zentor_onLogin");
  FenxPlatform* platform = FenxPlatform::getInstance();
  const int handler = platform->getLoginHandler();
  if (handler == 0) {
    engine::log("lua_listener is nil");
    return;
  }
  engine::log("call lua listener");
  // A null string from the host becomes "" (jstringToString): the script always gets four strings.
  std::vector<std::pair<std::string, std::string>> login = {
      {"userId", engine::JniHelper::jstringToString(env, userId)},
      {"userName", engine::JniHelper::jstringToString(env, userName)},
      {"nickName", engine::JniHelper::jstringToString(env, nickName)},
      {"token", engine::JniHelper::jstringToString(env, token)},
  };
  engine::LuaEngine* script = engine::LuaEngine::defaultEngine();
  script->clean();
  script->pushTableOfNamedStrings(login);
  script->executeFunctionByHandler(handler, 1);
}

JNIEXPORT void JNICALL Java_cn_quil_zentor_Zentor_onLogout(JNIEnv* env, jclass host) {
  (void)env;
  (void)host;
  engine::log("Java_cn_quil_Zentor_onLogout");
}

JNIEXPORT void JNICALL Java_cn_quil_zentor_Zentor_onExit(JNIEnv* env, jclass host) {
  (void)env;
  (void)host;
  engine::log("Java_cn_quil_zentor_Zentor_onExit");
  engine::Director::getInstance()->end();
}

}  // extern "C"
