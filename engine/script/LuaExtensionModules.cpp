// The script extension modules: Debian's cjson, zlib and luasocket, linked in and preloaded.
#include <lua.hpp>

#include "engine/script/EmbeddedLuaModules.h"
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

namespace engine {
namespace {

// package.preload loader of one embedded module (upvalue 1: its table row). Like a file loader:
// runs the chunk with the module name as its argument and returns what it returns.
int loadEmbeddedModule(lua_State* L) {
  const auto* module =
      static_cast<const EmbeddedLuaModule*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (luaL_loadbuffer(L, reinterpret_cast<const char*>(module->source), module->size,
                      module->chunkName) != 0) {
    return lua_error(L);
  }
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

}  // namespace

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
  // The socket library's own Lua modules (socket.lua, socket/http.lua, ltn12.lua, mime.lua...)
  // are built in as well, so nothing is read from a system folder the phone does not have.
  for (size_t i = 0; i < kEmbeddedLuaModuleCount; ++i) {
    lua_pushlightuserdata(L, const_cast<EmbeddedLuaModule*>(&kEmbeddedLuaModules[i]));
    lua_pushcclosure(L, loadEmbeddedModule, 1);
    lua_setfield(L, -2, kEmbeddedLuaModules[i].name);
  }
  lua_pop(L, 2);
}

}  // namespace engine
