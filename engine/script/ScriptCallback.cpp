// ScriptCallback: handler calls and removal through the engine that owns the state.
#include "engine/script/ScriptCallback.h"

#include "engine/script/LuaEngine.h"

namespace engine {
namespace script {

ScriptCallback::~ScriptCallback() {
  if (LuaEngine* e = LuaEngine::forState(L_)) e->removeScriptHandler(handler_);
}

lua_State* ScriptCallback::state() const { return LuaEngine::forState(L_) ? L_ : nullptr; }

int ScriptCallback::call(int nargs) const {
  LuaEngine* e = LuaEngine::forState(L_);
  return e ? e->executeFunctionByHandler(handler_, nargs) : 0;
}

}  // namespace script
}  // namespace engine
