// FenxPlatform: login handler storage and the host calls of this channel.
#include "FenxPlatform.h"

#include "HostCall.h"
#include "engine/base/Log.h"
#include "engine/script/LuaEngine.h"

FenxPlatform* FenxPlatform::getInstance() {
  // Deliberately never deleted: scripts and the host may reach the bridge until the process ends.
  static FenxPlatform* instance = new FenxPlatform();
  return instance;
}

FenxPlatform::FenxPlatform() { engine::log("初始化 FenxPlatform"); }

FenxPlatform::~FenxPlatform() { engine::log("卸载 FenxPlatform"); }

void FenxPlatform::loginAndReg(int handler) {
  if (loginHandler_ != 0 && loginHandler_ != handler) {
    // The replaced function can never be called again; free its registry entry.
    if (engine::LuaEngine* script = engine::LuaEngine::activeEngine()) {
      script->removeScriptHandler(loginHandler_);
    }
  }
  loginHandler_ = handler;
  HostCall::callVoid("login");
}

void FenxPlatform::getSession() { HostCall::callVoid("notice"); }

void FenxPlatform::initPlatform() { HostCall::callVoid("initPlatform"); }
