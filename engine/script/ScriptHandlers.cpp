// Handler ids -> script functions, kept in a registry table of each state.
#include "engine/script/ScriptHandlers.h"

#include <lua.hpp>

namespace engine {
namespace script {
namespace {

int g_lastHandlerId = 0;
// The address of this byte is the registry key of the handler table.
const char kHandlersKey = 0;

void pushHandlerTable(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kHandlersKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushlightuserdata(L, const_cast<char*>(&kHandlersKey));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace

int ScriptHandlers::store(lua_State* L, int index) {
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
  if (!lua_isfunction(L, index)) return 0;
  int id = ++g_lastHandlerId;
  pushHandlerTable(L);
  lua_pushvalue(L, index);
  lua_rawseti(L, -2, id);
  lua_pop(L, 1);
  return id;
}

bool ScriptHandlers::push(lua_State* L, int id) {
  if (id <= 0) return false;
  pushHandlerTable(L);
  lua_rawgeti(L, -1, id);
  lua_remove(L, -2);
  if (lua_isfunction(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

void ScriptHandlers::remove(lua_State* L, int id) {
  if (id <= 0) return;
  pushHandlerTable(L);
  lua_pushnil(L);
  lua_rawseti(L, -2, id);
  lua_pop(L, 1);
}

bool ScriptHandlers::contains(lua_State* L, int id) {
  if (!push(L, id)) return false;
  lua_pop(L, 1);
  return true;
}

int ScriptHandlers::lastId() { return g_lastHandlerId; }

}  // namespace script
}  // namespace engine
