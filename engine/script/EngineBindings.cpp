// openEngineBindings: the engine's own classes, base types first so derived classes find them.
#include "engine/script/EngineBindings.h"

#include <lua.hpp>

#include "engine/script/LuaBinding.h"
#include "engine/script/LuaBindingsInternal.h"

namespace engine {

void openEngineBindings(lua_State* L) {
  int top = lua_gettop(L);
  script::openRuntime(L);
  script::openBaseBindings(L);
  script::openCoreBindings(L);
  script::openSceneBindings(L);
  script::openActionBindings(L);
  script::openRenderBindings(L);
  script::openAudioBindings(L);
  lua_settop(L, top);
}

}  // namespace engine
