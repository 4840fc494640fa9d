// Script engine: state set-up, running chunks, handler calls and node events.
#include "engine/script/LuaEngine.h"

#include <algorithm>
#include <cmath>
#include <lua.hpp>

#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "engine/core/FileUtils.h"
#include "engine/scene/Node.h"
#include "engine/script/EngineBindings.h"
#include "engine/script/LuaBinding.h"
#include "engine/script/LuaBindingsInternal.h"
#include "engine/script/LuaModuleSearcher.h"
#include "engine/script/ScriptHandlers.h"
#include "engine/script/TrackedObjects.h"

namespace engine {
namespace {

// Owned here: created by the first defaultEngine() call and deleted by destroyDefaultEngine(). The
// LuaEngine destructor resets it, so a later defaultEngine() call builds a new engine.
LuaEngine* g_default = nullptr;
// Borrowed, may be null; the destructor clears it when the active engine dies, so it never
// outlives its target.
LuaEngine* g_active = nullptr;
// Holds each engine from the end of its constructor to the start of its destructor. The vector is
// never freed, so an engine destroyed during static destruction can still erase itself from it.
std::vector<LuaEngine*>& liveEngines() {
  static auto* engines = new std::vector<LuaEngine*>();  // process lifetime
  return *engines;
}

// The engine whose registry holds the handler id: ids are unique across states, so at most one.
LuaEngine* engineOwning(int handler) {
  // The active engine is tried first as a shortcut; the scan below gives the same answer, since an
  // id lives in one state at most.
  if (g_active && script::ScriptHandlers::contains(g_active->getLuaState(), handler))
    return g_active;
  for (LuaEngine* e : liveEngines())
    if (script::ScriptHandlers::contains(e->getLuaState(), handler)) return e;
  return nullptr;
}

// The hook is shared by all engines and gets no engine, so the id selects the state to run in. An
// event whose id no live engine holds is dropped.
void onNodeEvent(Node*, int handler, const char* event) {
  LuaEngine* e = engineOwning(handler);
  if (!e) return;
  e->pushString(event ? event : "");
  e->executeFunctionByHandler(handler, 1);
}

void onNodeHandlerReleased(int handler) {
  if (LuaEngine* e = engineOwning(handler)) e->removeScriptHandler(handler);
}

// Message handler of every protected call: appends the traceback to the error.
int traceback(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  if (!msg) {
    // A __tostring result is returned as it is, without a traceback.
    if (luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1)) return 1;
    msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  lua_getglobal(L, "debug");
  // Scripts can replace or clear the global debug table, so both lookups are checked; otherwise
  // the bare message is returned.
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "traceback");
    if (lua_isfunction(L, -1)) {
      lua_pushstring(L, msg);
      // Level 1 would be this C function; level 2 starts the trace at the code that raised the
      // error.
      lua_pushinteger(L, 2);
      lua_call(L, 2, 1);
      return 1;
    }
  }
  lua_pushstring(L, msg);
  return 1;
}

}  // namespace

LuaEngine* LuaEngine::defaultEngine() {
  if (!g_default) g_default = new LuaEngine();
  return g_default;
}

void LuaEngine::destroyDefaultEngine() {
  delete g_default;  // the destructor clears g_default and g_active
}

void LuaEngine::setActiveEngine(LuaEngine* engine) { g_active = engine; }
LuaEngine* LuaEngine::activeEngine() { return g_active; }

// Matches the main state only: a coroutine has its own lua_State pointer and yields null.
LuaEngine* LuaEngine::forState(lua_State* L) {
  for (LuaEngine* e : liveEngines())
    if (e->L_ == L) return e;
  return nullptr;
}

// Ids below firstHandlerId_ were handed out before this engine existed. With lastId() at 41 the
// first own id is 42, and executeFunctionByHandler reports a missing 17 as belonging to a closed
// state.
LuaEngine::LuaEngine()
    : L_(luaL_newstate()), firstHandlerId_(script::ScriptHandlers::lastId() + 1) {
  luaL_openlibs(L_);
  // No module path from the environment and no native modules from disk: the state only loads
  // what the engine adds (search paths, preloaded modules).
  lua_getglobal(L_, "package");
  lua_pushliteral(L_, "");
  lua_setfield(L_, -2, "path");
  lua_pushliteral(L_, "");
  lua_setfield(L_, -2, "cpath");
  lua_pop(L_, 1);
  // Made once: a C function pushed anew is a new closure, garbage on every handler call.
  lua_pushcfunction(L_, traceback);
  tracebackRef_ = luaL_ref(L_, LUA_REGISTRYINDEX);
  // Modules are read through the file utilities' source, like every other script.
  installModuleSearcher(L_);
  openEngineBindings(L_);
  liveEngines().push_back(this);
  Node::setScriptHooks(&onNodeEvent, &onNodeHandlerReleased);
}

// The engine leaves the globals and the live list before lua_close runs finalizers, so a node hook
// fired from one cannot look up handlers in the closing state.
LuaEngine::~LuaEngine() {
  if (g_default == this) g_default = nullptr;
  if (g_active == this) g_active = nullptr;
  auto& live = liveEngines();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  script::TrackedObjects::forgetState(L_);
  script::forgetScriptObservers(L_);
  lua_close(L_);
}

// Expects the function below its nargs arguments. With 5 values and nargs 2, base is 3: the
// message handler goes in at 3, the function moves to 4 and the arguments to 5 and 6. Success
// leaves nresults values; failure logs and leaves none of them.
int LuaEngine::callOnStack(int nargs, int nresults) {
  int base = lua_gettop(L_) - nargs;  // the function's slot
  lua_rawgeti(L_, LUA_REGISTRYINDEX, tracebackRef_);
  lua_insert(L_, base);
  int rc = lua_pcall(L_, nargs, nresults, base);
  lua_remove(L_, base);
  if (rc != 0) {
    const char* msg = lua_tostring(L_, -1);
    log("[LUA ERROR] %s", msg ? msg : "(no message)");
    lua_pop(L_, 1);
  }
  return rc;
}

int LuaEngine::runString(const std::string& code, const char* chunkName) {
  if (luaL_loadbuffer(L_, code.data(), code.size(), chunkName ? chunkName : "[string]") != 0) {
    log("[LUA ERROR] %s", lua_tostring(L_, -1));
    lua_pop(L_, 1);
    return 1;
  }
  return callOnStack(0, 0) == 0 ? 0 : 1;
}

int LuaEngine::runFile(const std::string& path) {
  FileUtils* files = FileUtils::getInstance();
  std::string fullPath = files->fullPathForFilename(path);
  if (!files->isFileExist(fullPath)) {
    log("[LUA ERROR] cannot read script file: %s", path.c_str());
    return 1;
  }
  std::string code = files->getStringFromFile(fullPath);
  // The leading @ tells Lua the chunk name is a file name, so error messages show the path instead
  // of quoting source text.
  std::string chunk = "@" + fullPath;
  return runString(code, chunk.c_str());
}

void LuaEngine::addSearchPath(const std::string& directory) {
  lua_getglobal(L_, "package");
  lua_getfield(L_, -1, "path");
  // Copied into a std::string before the pop, since Lua's pointer is only guaranteed while the
  // value is on the stack.
  std::string path = lua_isstring(L_, -1) ? lua_tostring(L_, -1) : "";
  lua_pop(L_, 1);
  // With "a/?.lua" already set, adding "b" gives "a/?.lua;b/?.lua". Adding a directory twice lists
  // it twice.
  if (!path.empty() && path.back() != ';') path += ';';
  path += directory + "/?.lua";
  lua_pushlstring(L_, path.data(), path.size());
  lua_setfield(L_, -2, "path");
  lua_pop(L_, 1);
}

void LuaEngine::pushString(const std::string& value) {
  lua_pushlstring(L_, value.data(), value.size());
}
void LuaEngine::pushNumber(double value) { lua_pushnumber(L_, value); }

void LuaEngine::pushTableOfStrings(const std::vector<std::string>& values) {
  lua_createtable(L_, static_cast<int>(values.size()), 0);
  int i = 1;
  for (const auto& v : values) {
    lua_pushlstring(L_, v.data(), v.size());
    lua_rawseti(L_, -2, i++);
  }
}

// A repeated field name keeps the last value.
void LuaEngine::pushTableOfNamedStrings(
    const std::vector<std::pair<std::string, std::string>>& fields) {
  lua_createtable(L_, 0, static_cast<int>(fields.size()));
  for (const auto& field : fields) {
    lua_pushlstring(L_, field.second.data(), field.second.size());
    lua_setfield(L_, -2, field.first.c_str());
  }
}

void LuaEngine::setGlobalString(const char* name, const std::string& value) {
  lua_pushlstring(L_, value.data(), value.size());
  lua_setglobal(L_, name);
}

void LuaEngine::setGlobalFunction(const char* name, int (*function)(lua_State*)) {
  lua_pushcfunction(L_, function);
  lua_setglobal(L_, name);
}

void LuaEngine::pushObject(Ref* object, const char* typeName) {
  script::pushTracked(L_, object, typeName);
}

// Consumes the nargs values on top of the stack, also when the handler is missing. Returns 0 for a
// missing handler or a failed call, which callers cannot tell from a script returning false or 0.
int LuaEngine::executeFunctionByHandler(int id, int nargs) {
  if (nargs < 0 || nargs > lua_gettop(L_)) nargs = 0;
  if (!script::ScriptHandlers::push(L_, id)) {
    if (id > 0 && id < firstHandlerId_) {
      // Kept by a native object across a script reload: its function went with the old state.
      log("script handler %d belongs to a script state that was closed (scripts reloaded); not "
          "called",
          id);
    } else {
      log("[LUA ERROR] function refid '%d' does not reference a Lua function", id);
    }
    lua_pop(L_, nargs);
    return 0;
  }
  // Moves the function under its arguments, as callOnStack needs: a, b, f becomes f, a, b.
  lua_insert(L_, -(nargs + 1));
  if (callOnStack(nargs, 1) != 0) return 0;
  int result = 0;
  if (lua_isboolean(L_, -1)) {
    result = lua_toboolean(L_, -1);
  } else if (lua_isnumber(L_, -1)) {
    double n = lua_tonumber(L_, -1);
    // The range is tested first because casting an out-of-range double to int is undefined. The
    // fraction is cut, so 3.9 gives 3 and -3.9 gives -3; NaN, infinities and magnitudes from
    // 2147483647 up give 0.
    result = std::isfinite(n) && std::fabs(n) < 2147483647.0 ? static_cast<int>(n) : 0;
  }
  lua_pop(L_, 1);
  return result;
}

int LuaEngine::executeFunctionWithString(int id, const std::string& value) {
  pushString(value);
  return executeFunctionByHandler(id, 1);
}

int LuaEngine::executeFunctionWithTableOfStrings(int id, const std::vector<std::string>& values) {
  pushTableOfStrings(values);
  return executeFunctionByHandler(id, 1);
}

void LuaEngine::removeScriptHandler(int id) { script::ScriptHandlers::remove(L_, id); }

int LuaEngine::storeHandler(int index) { return script::ScriptHandlers::store(L_, index); }

// Runs in this engine's own state, unlike onNodeEvent, which looks up the owner. Without a node or
// a positive id it returns before pushing, leaving the stack untouched.
int LuaEngine::executeNodeEvent(Node* node, const char* event) {
  int id = node ? node->getScriptHandler() : 0;
  if (id <= 0) return 0;
  lua_pushstring(L_, event ? event : "");
  return executeFunctionByHandler(id, 1);
}

// Empties the current stack only; globals and registry references such as tracebackRef_ stay.
void LuaEngine::clean() { lua_settop(L_, 0); }
int LuaEngine::stackSize() const { return lua_gettop(L_); }

}  // namespace engine
