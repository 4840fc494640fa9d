// The script extension modules: Debian's cjson, zlib and luasocket, linked in and preloaded.
#include <lua.hpp>

#include "engine/script/EngineBindings.h"

// The module libraries do not link liblua (they expect a host Lua to have its symbols global),
// so they are linked into our library and opened from package.preload instead of loaded from
// package.cpath. Names checked with `nm -D liblua5.1-*.so`.
extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_zlib(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
}

#ifndef ENGINE_LUA_MODULE_DIR
#define ENGINE_LUA_MODULE_DIR "/usr/share/lua/5.1"
#endif

namespace engine {

void openExtensionModules(lua_State* L) {
  static const luaL_Reg kModules[] = {
      {"cjson", luaopen_cjson},
      {"zlib", luaopen_zlib},
      {"socket.core", luaopen_socket_core},
      {"mime.core", luaopen_mime_core},
  };
  lua_getglobal(L, "package");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_getfield(L, -1, "preload");
  for (const auto& m : kModules) {
    lua_pushcfunction(L, m.func);
    lua_setfield(L, -2, m.name);
  }
  lua_pop(L, 1);

  // The socket library's own Lua modules (socket.lua, socket/http.lua, ltn12.lua, mime.lua).
  lua_getfield(L, -1, "path");
  const char* old = lua_tostring(L, -1);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  if (old && *old) {
    luaL_addstring(&b, old);
    luaL_addchar(&b, ';');
  }
  luaL_addstring(&b, ENGINE_LUA_MODULE_DIR "/?.lua;" ENGINE_LUA_MODULE_DIR "/?/init.lua");
  luaL_pushresult(&b);
  lua_setfield(L, -3, "path");
  lua_pop(L, 2);
}

}  // namespace engine
