// Opens the scripts' world: extension modules, extra bindings, the binding module, pktToluaStr.
#include "GameScripting.h"

#include "bindings/Network_luabinding.h"
#include "engine/script/EngineBindings.h"
#include "engine/script/LuaEngine.h"
#include "lua_pktToluaStr.h"

void openGameScripting(engine::LuaEngine* script) {
  engine::LuaEngine::setActiveEngine(script);
  lua_State* L = script->getLuaState();
  registerPktToluaStr(L);
  engine::openExtensionModules(L);
  engine::openExtraBindings(L);
  luaopen_Network_luabinding(L);
}
