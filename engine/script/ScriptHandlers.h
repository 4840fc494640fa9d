// The handler registry: script functions stored on the native side as positive integer ids.
#pragma once

struct lua_State;

namespace engine {
namespace script {

// Ids come from one process-wide counter: the first id is 1 and no id is ever given twice, even
// across script states. Each state keeps its own id -> function table in its registry.
class ScriptHandlers {
 public:
  // Stores the function at `index` and returns its new id; 0 (and no id used) when the value
  // there is not a function.
  static int store(lua_State* L, int index);
  // Pushes the function of `id` and returns true; pushes nothing and returns false when the id is
  // unknown or removed.
  static bool push(lua_State* L, int id);
  // Forgets the id; unknown ids are ignored.
  static void remove(lua_State* L, int id);
  static bool contains(lua_State* L, int id);
  // The last id handed out (0 before the first).
  static int lastId();
};

}  // namespace script
}  // namespace engine
