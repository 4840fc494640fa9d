// ScriptCallback: handler calls and removal through the engine that owns the state.
#include "engine/script/ScriptCallback.h"

#include "engine/script/LuaEngine.h"
#include "engine/script/ScriptHandlers.h"

namespace engine {
namespace script {

ScriptCallback::~ScriptCallback() {
  if (LuaEngine* e = engine()) e->removeScriptHandler(handler_);
}

// A closed state's address can come back for a new state (scripts reloaded): the handler id,
// never reused, tells whether the live state there is still ours.
LuaEngine* ScriptCallback::engine() const {
  LuaEngine* e = LuaEngine::forState(L_);
  return e && ScriptHandlers::contains(L_, handler_) ? e : nullptr;
}

lua_State* ScriptCallback::state() const { return engine() ? L_ : nullptr; }

int ScriptCallback::call(int nargs) const {
  LuaEngine* e = engine();
  return e ? e->executeFunctionByHandler(handler_, nargs) : 0;
}

}  // namespace script
}  // namespace engine
