// Forwards the SWF nodes' script calls to the active script engine, when there is one.
#include "CCGameSWF/SwfScript.h"

#include "engine/script/LuaEngine.h"

namespace swfscript {

void callHandler(int id, const char* argument) {
  engine::LuaEngine* lua = engine::LuaEngine::activeEngine();
  if (!lua || id <= 0) return;
  lua->pushString(argument);
  lua->executeFunctionByHandler(id, 1);
}

void removeHandler(int id) {
  engine::LuaEngine* lua = engine::LuaEngine::activeEngine();
  if (lua && id > 0) lua->removeScriptHandler(id);
}

void sendNodeEvent(engine::Node* node, const char* event) {
  engine::LuaEngine* lua = engine::LuaEngine::activeEngine();
  if (lua) lua->executeNodeEvent(node, event);
}

}  // namespace swfscript
