// A script handler held by a native callback (an action, a scheduled function, an observer).
#pragma once

#include <memory>

struct lua_State;

namespace engine {

class LuaEngine;

namespace script {

// Owns one handler id of one state: calls it through that state's engine and removes it from
// the registry when destroyed. When the engine is gone first (its state closed, even if a new
// state took its address), calling and destroying do nothing, so native callbacks may safely
// outlive the script engine.
class ScriptCallback {
 public:
  ScriptCallback(lua_State* L, int handler) : L_(L), handler_(handler) {}
  ~ScriptCallback();
  ScriptCallback(const ScriptCallback&) = delete;
  ScriptCallback& operator=(const ScriptCallback&) = delete;

  int handler() const { return handler_; }
  // The state while its engine lives, else null. Push the arguments on it, then call().
  lua_State* state() const;
  // Calls the handler with the `nargs` values on top of the state (see
  // LuaEngine::executeFunctionByHandler); returns its result, 0 when the engine is gone.
  int call(int nargs) const;

 private:
  LuaEngine* engine() const;

  lua_State* L_;
  int handler_;
};

// Native callbacks are copied (std::function), so they share the owner.
using SharedScriptCallback = std::shared_ptr<ScriptCallback>;
inline SharedScriptCallback makeScriptCallback(lua_State* L, int handler) {
  return std::make_shared<ScriptCallback>(L, handler);
}

}  // namespace script
}  // namespace engine
