// A package.loaders entry that finds and reads Lua modules through engine::FileUtils' source.
#include "engine/script/LuaModuleSearcher.h"

#include <lua.hpp>
#include <memory>
#include <string>

#include "engine/core/FileUtils.h"

namespace engine {
namespace {

// Reads and compiles the module file `path` onto the stack. Returns false with an error
// message on the stack when the file cannot be read or does not compile. No Lua error is
// raised here, so the C++ objects of this scope always end.
bool loadModuleFile(lua_State* L, const FileSource& source, const char* path) {
  std::string code, why;
  if (!source.readAll(path, &code, &why)) {
    lua_pushfstring(L, "cannot read %s: %s", path, why.c_str());
    return false;
  }
  const std::string chunkName = std::string("@") + path;
  return luaL_loadbuffer(L, code.data(), code.size(), chunkName.c_str()) == 0;
}

enum class Search { Found, NotFound, Failed };

// Tries each template of `templates` for module `name`. Found: the compiled chunk is on the
// stack; NotFound: the list of tried files; Failed: the error message.
Search findModule(lua_State* L, const FileSource& source, const char* name, const char* templates) {
  const char* moduleName = luaL_gsub(L, name, ".", LUA_DIRSEP);
  luaL_Buffer notFound;
  luaL_buffinit(L, &notFound);
  for (const char* at = templates; *at;) {
    while (*at == ';') ++at;
    if (!*at) break;
    const char* end = at;
    while (*end && *end != ';') ++end;
    lua_pushlstring(L, at, static_cast<size_t>(end - at));
    const char* candidate = luaL_gsub(L, lua_tostring(L, -1), LUA_PATH_MARK, moduleName);
    lua_remove(L, -2);
    at = end;
    if (!source.isFile(candidate)) {
      lua_pushfstring(L, "\n\tno file " LUA_QS, candidate);
      lua_remove(L, -2);
      luaL_addvalue(&notFound);
      continue;
    }
    if (loadModuleFile(L, source, candidate)) return Search::Found;
    lua_pushfstring(L, "error loading module " LUA_QS " from file " LUA_QS ":\n\t%s", name,
                    candidate, lua_tostring(L, -1));
    return Search::Failed;
  }
  luaL_pushresult(&notFound);
  return Search::NotFound;
}

int searchModuleFile(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "path");
  const char* templates = lua_tostring(L, -1);
  if (!templates) return luaL_error(L, LUA_QL("package.path") " must be a string");
  Search result;
  {
    // The source stays alive while it is read; it is released before any error is raised.
    const std::shared_ptr<const FileSource> source = FileUtils::getInstance()->fileSource();
    result = findModule(L, *source, name, templates);
  }
  return result == Search::Failed ? lua_error(L) : 1;
}

}  // namespace

void installModuleSearcher(lua_State* L) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaders");
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, searchModuleFile);
    lua_rawseti(L, -2, 2);
  }
  lua_pop(L, 2);
}

}  // namespace engine
