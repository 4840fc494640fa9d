// Non-template parts of the wrapper layer: type-name map, pushes, failures and registration.
#include "engine/script/LuaBinding.h"

#include <cstdio>
#include <typeindex>
#include <unordered_map>

#include "engine/script/ScriptHandlers.h"
#include "engine/script/TrackedObjects.h"

namespace engine {
namespace script {
namespace {

unsigned g_typesVersion = 0;  // counts registrations, so a kept answer is never stale

std::unordered_map<std::type_index, const char*>& dynamicTypes() {
  static auto* map = new std::unordered_map<std::type_index, const char*>();  // process lifetime
  return *map;
}

void pushFunctionClosure(lua_State* L, int classIndex, const Function& f) {
  lua_pushstring(L, f.name);
  if (classIndex != 0)
    lua_pushvalue(L, classIndex);
  else
    lua_pushnil(L);
  lua_pushstring(L, f.name);
  lua_pushnil(L);
  lua_pushcclosure(L, f.function, 3);
  lua_rawset(L, -3);
}

// Method dispatch. Each class table is the metatable of its instances, and its base class's
// table is its own metatable. A class whose instances need nothing but methods indexes itself
// (__index = the class table), so `obj:method()` is one raw lookup per class level done by Lua
// itself, and methods added or replaced later (by a module or a script) are seen at once. tolua's
// index function (kept as __index otherwise) is needed only for what a table cannot do: fields
// stored on instances (tolua's peer tables, read before the methods) and C++ variables (".get"
// tables, also the numeric ".geti"). A class with variables in its chain, or one whose instances
// were given fields, and every class derived from it, keeps tolua's function; the answers of both
// ways are the same for every other lookup.
const char kClassesKey = 0;     // registry: array of the class tables defined here
const char kToluaIndexKey = 0;  // registry: tolua's __index function
const char kFieldsKey = 0;      // class table: its instances have been given fields

bool chainNeedsToluaIndex(lua_State* L, int cls) {
  int top = lua_gettop(L);
  lua_pushvalue(L, cls);
  bool needs = false;
  for (int depth = 0; depth < 64 && lua_istable(L, -1) && !needs; ++depth) {
    for (const char* key : {".get", ".geti"}) {
      lua_pushstring(L, key);
      lua_rawget(L, -2);
      needs = needs || !lua_isnil(L, -1);
      lua_pop(L, 1);
    }
    lua_pushlightuserdata(L, const_cast<char*>(&kFieldsKey));
    lua_rawget(L, -2);
    needs = needs || !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!lua_getmetatable(L, -1)) break;
    lua_remove(L, -2);
  }
  lua_settop(L, top);
  return needs;
}

void pushRegistryTable(lua_State* L, const char* key) {
  lua_pushlightuserdata(L, const_cast<char*>(key));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushlightuserdata(L, const_cast<char*>(key));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// Sets every defined class's __index to itself or to tolua's function (see above).
void refreshDispatch(lua_State* L) {
  int top = lua_gettop(L);
  lua_pushlightuserdata(L, const_cast<char*>(&kToluaIndexKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  int toluaIndex = lua_gettop(L);
  if (!lua_isfunction(L, toluaIndex)) {
    lua_settop(L, top);
    return;
  }
  pushRegistryTable(L, &kClassesKey);
  int classes = lua_gettop(L);
  int count = static_cast<int>(lua_objlen(L, classes));
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, classes, i);
    int cls = lua_gettop(L);
    lua_pushliteral(L, "__index");
    if (chainNeedsToluaIndex(L, cls))
      lua_pushvalue(L, toluaIndex);
    else
      lua_pushvalue(L, cls);
    lua_rawset(L, cls);
    lua_settop(L, cls - 1);
  }
  lua_settop(L, top);
}

// Adds the class table at `cls` to the dispatch list, keeping tolua's index function once.
void registerForDispatch(lua_State* L, int cls) {
  lua_pushlightuserdata(L, const_cast<char*>(&kToluaIndexKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  bool known = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (!known) {
    lua_pushliteral(L, "__index");
    lua_rawget(L, cls);
    if (lua_iscfunction(L, -1)) {
      lua_pushlightuserdata(L, const_cast<char*>(&kToluaIndexKey));
      lua_insert(L, -2);
      lua_rawset(L, LUA_REGISTRYINDEX);
    } else {
      lua_pop(L, 1);
    }
  }
  pushRegistryTable(L, &kClassesKey);
  int count = static_cast<int>(lua_objlen(L, -1));
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, -1, i);
    bool same = lua_rawequal(L, -1, cls) != 0;
    lua_pop(L, 1);
    if (same) {
      lua_pop(L, 1);
      return;
    }
  }
  lua_pushvalue(L, cls);
  lua_rawseti(L, -2, count + 1);
  lua_pop(L, 1);
}

// After a field was stored on the instance at `index` (tolua keeps it in the instance's peer
// table), its class and the classes derived from it go back to tolua's index function, which
// reads peers first.
void noteInstanceFields(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA) return;
  lua_getfenv(L, index);
  bool hasPeer = lua_istable(L, -1) && !lua_rawequal(L, -1, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  if (!hasPeer || !lua_getmetatable(L, index)) return;
  lua_pushlightuserdata(L, const_cast<char*>(&kFieldsKey));
  lua_rawget(L, -2);
  bool marked = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (!marked) {
    lua_pushlightuserdata(L, const_cast<char*>(&kFieldsKey));
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
  if (!marked) refreshDispatch(L);
}

// tolua.setpeer gives an instance fields too.
int setPeerAndNote(lua_State* L) {
  int args = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  for (int i = 1; i <= args; ++i) lua_pushvalue(L, i);
  lua_call(L, args, 0);
  noteInstanceFields(L, 1);
  return 0;
}

// tolua.cast of a tracked reference gives a tracked reference of the named type (tolua's own
// would be a plain one, left pointing at freed memory when the engine frees the object).
int castTracked(lua_State* L) {
  Ref* object = nullptr;
  if (TrackedObjects::isReference(L, 1, &object) && lua_type(L, 2) == LUA_TSTRING) {
    luaL_getmetatable(L, lua_tostring(L, 2));
    if (lua_istable(L, -1)) {
      // The registry's own copy of the name (tolua maps each class table to it) lives as long
      // as the state, as a tracked reference's type name must.
      lua_rawget(L, LUA_REGISTRYINDEX);
      const char* name = lua_tostring(L, -1);
      if (name) {
        pushTracked(L, object, name);
        return 1;
      }
    }
    lua_settop(L, 2);
  }
  int args = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, args, LUA_MULTRET);
  return lua_gettop(L);
}

// Replaces tolua.NAME with `function`, which gets the original as upvalue 1.
void wrapToluaFunction(lua_State* L, const char* name, lua_CFunction function) {
  lua_getglobal(L, "tolua");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_getfield(L, -1, name);
  if (lua_tocfunction(L, -1) == function || !lua_isfunction(L, -1)) {
    lua_pop(L, 2);
    return;
  }
  lua_pushcclosure(L, function, 1);
  lua_setfield(L, -2, name);
  lua_pop(L, 1);
}

// __newindex of every class table. Assigning to a class table (`function Node:helper() end`)
// reaches the base class's __newindex; tolua's own one then calls the next base's with the same
// table and recurses until the C stack overflows for any class with a base. Class tables take
// the new field directly; instances (field assignment, peers) keep tolua's handling (upvalue 1).
int classNewIndex(lua_State* L) {
  if (lua_type(L, 1) == LUA_TTABLE) {
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  if (!lua_isfunction(L, -1)) {
    lua_pushliteral(L, "cannot set a field of this object");
    lua_error(L);
  }
  lua_settop(L, 4);
  lua_pushvalue(L, 4);
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 2);
  lua_pushvalue(L, 3);
  lua_call(L, 3, 0);
  noteInstanceFields(L, 1);
  return 0;
}

void installClassNewIndex(lua_State* L, const char* name) {
  luaL_getmetatable(L, name);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushliteral(L, "__newindex");
  lua_rawget(L, -2);
  if (lua_tocfunction(L, -1) == classNewIndex) {  // this class was defined before
    lua_pop(L, 2);
    return;
  }
  lua_pushcclosure(L, classNewIndex, 1);
  lua_pushliteral(L, "__newindex");
  lua_insert(L, -2);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

}  // namespace

void registerDynamicType(const std::type_info& type, const char* scriptName) {
  dynamicTypes()[std::type_index(type)] = scriptName;
  ++g_typesVersion;
}

const char* dynamicTypeName(const Ref* object, const char* fallback) {
  if (!object) return fallback;
  // Pushes come in runs of one type (a drained packet queue): the last answer is kept, so such
  // a run compares one pointer per push. Main thread only, like every push.
  static const std::type_info* lastType = nullptr;
  static const char* lastFallback = nullptr;
  static const char* lastName = nullptr;
  const std::type_info& type = typeid(*object);
  static unsigned lastVersion = 0;
  if (&type == lastType && fallback == lastFallback && lastVersion == g_typesVersion)
    return lastName;
  const auto& map = dynamicTypes();
  auto it = map.find(std::type_index(type));
  const char* name = it == map.end() ? fallback : it->second;
  lastType = &type;
  lastVersion = g_typesVersion;
  lastFallback = fallback;
  lastName = name;
  return name;
}

void pushTracked(lua_State* L, Ref* object, const char* typeName) {
  if (!object) {
    lua_pushnil(L);
    return;
  }
  TrackedObjects::push(L, object, typeName ? typeName : dynamicTypeName(object, "Ref"));
}

void pushOwned(lua_State* L, Ref* object, const char* typeName) {
  if (!object) {
    lua_pushnil(L);
    return;
  }
  TrackedObjects::push(L, object, typeName ? typeName : dynamicTypeName(object, "Ref"), true);
}

void pushPlain(lua_State* L, void* address, const char* typeName) {
  if (!address || !typeName) {
    lua_pushnil(L);
    return;
  }
  tolua_pushusertype(L, address, typeName);
}

void clearReference(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA) return;
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
  void** slot = static_cast<void**>(lua_touserdata(L, index));
  void* address = *slot;
  *slot = nullptr;
  if (!address) return;
  // tolua keeps one userdata per address (in the class's "tolua_ubox" table, or the global
  // one): forget it there, so an object that later lives at the same address gets a fresh one.
  int top = lua_gettop(L);
  if (lua_getmetatable(L, index)) {
    lua_pushliteral(L, "tolua_ubox");
    lua_rawget(L, -2);
  } else {
    lua_pushnil(L);
  }
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushliteral(L, "tolua_ubox");
    lua_rawget(L, LUA_REGISTRYINDEX);
  }
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, address);
    lua_rawget(L, -2);
    bool same = lua_rawequal(L, -1, index) != 0;
    lua_pop(L, 1);
    if (same) {
      lua_pushlightuserdata(L, address);
      lua_pushnil(L);
      lua_rawset(L, -3);
    }
  }
  lua_settop(L, top);
}

int storeHandler(lua_State* L, int index) { return ScriptHandlers::store(L, index); }

void raiseArgumentError(lua_State* L, const char* functionName, tolua_Error* error) {
  // Built off the stack: tolua_error names the type found at the failing index, and a pushed
  // message would sit in the place of a missing argument.
  char message[256];
  std::snprintf(message, sizeof message, "#ferror in function '%s'.",
                functionName ? functionName : "?");
  tolua_error(L, message, error);
  lua_error(L);  // not reached: tolua_error raises
  __builtin_unreachable();
}

void raiseSelfError(lua_State* L, const char* functionName) {
  lua_pushfstring(L, "invalid 'self' in function '%s'", functionName ? functionName : "?");
  lua_error(L);
  __builtin_unreachable();
}

namespace detail {
void raiseNativeError(lua_State* L, const char* functionName) {
  // The exception's text was pushed by invokeAndPush.
  lua_pushfstring(L, "%s: native error: %s", functionName ? functionName : "?",
                  lua_tostring(L, -1));
  lua_error(L);
  __builtin_unreachable();
}
}  // namespace detail

int isFunction(lua_State* L, int index, tolua_Error* error) {
  if (lua_isfunction(L, index)) return 1;
  error->index = index;
  error->array = 0;
  error->type = "[not function]";
  return 0;
}

void openRuntime(lua_State* L) {
  tolua_open(L);
  wrapToluaFunction(L, "setpeer", setPeerAndNote);
  wrapToluaFunction(L, "cast", castTracked);
}

void declareTypes(lua_State* L, std::initializer_list<const char*> names) {
  for (const char* n : names) tolua_usertype(L, n);
}

void beginGlobals(lua_State* L) {
  tolua_module(L, nullptr, 0);
  tolua_beginmodule(L, nullptr);
}

void endGlobals(lua_State* L) { tolua_endmodule(L); }

void defineClassTable(lua_State* L, const char* name, const char* base, lua_CFunction collector,
                      const Function* functions, size_t count) {
  tolua_usertype(L, name);
  tolua_cclass(L, name, name, base ? base : "", collector);
  installClassNewIndex(L, name);
  addFunctions(L, name, functions, count);
  luaL_getmetatable(L, name);
  if (lua_istable(L, -1)) {
    TrackedObjects::prepareClass(L, -1);
    registerForDispatch(L, lua_gettop(L));
  }
  lua_pop(L, 1);
  refreshDispatch(L);
}

void addFunctions(lua_State* L, const char* className, const Function* functions, size_t count) {
  // The class table is the class's metatable (tolua keeps it in the registry under its name);
  // it is also the upvalue that the self fast path compares with.
  luaL_getmetatable(L, className);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  int cls = lua_gettop(L);
  for (size_t i = 0; i < count; ++i) pushFunctionClosure(L, cls, functions[i]);
  lua_pop(L, 1);
}

void defineGlobalFunction(lua_State* L, const char* name, lua_CFunction function) {
  lua_pushnil(L);
  lua_pushstring(L, name);
  lua_pushnil(L);
  lua_pushcclosure(L, function, 3);
  lua_setglobal(L, name);
}

}  // namespace script
}  // namespace engine

namespace engine {
namespace script {

void addVariables(lua_State* L, const char* className, const Variable* variables, size_t count) {
  luaL_getmetatable(L, className);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  // tolua_variable registers into the module table on top of the stack.
  for (size_t i = 0; i < count; ++i)
    tolua_variable(L, variables[i].name, variables[i].get, variables[i].set);
  lua_pop(L, 1);
  refreshDispatch(L);
}

}  // namespace script
}  // namespace engine
