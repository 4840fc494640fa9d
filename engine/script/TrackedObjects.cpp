// Object-id registry of tracked pushes and the clearing of script references on destruction.
#include "engine/script/TrackedObjects.h"

#include <tolua++.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/script/LuaBinding.h"

namespace engine {
namespace script {
namespace {

struct Record {
  const void* address;
  const char* typeName;            // a string literal of the bindings (kept by pointer)
  std::vector<lua_State*> states;  // the states that hold a reference
  // References taken by scripts through retain(), per state, not yet given back.
  std::unordered_map<lua_State*, unsigned> scriptRetains;
};

std::unordered_map<uint32_t, Record>& records() {
  static auto* map = new std::unordered_map<uint32_t, Record>();  // lives for the process
  return *map;
}

// Registry key of each state's objectId -> userdata table (weak values: the script's collector
// may still drop a userdata nobody references; a later push makes a new one).
const char kTrackedKey = 0;

void pushTrackedTable(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kTrackedKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_newtable(L);
  lua_pushliteral(L, "__mode");
  lua_pushliteral(L, "v");
  lua_rawset(L, -3);
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, const_cast<char*>(&kTrackedKey));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

void addState(Record& record, lua_State* L) {
  if (std::find(record.states.begin(), record.states.end(), L) == record.states.end())
    record.states.push_back(L);
}

Record& recordFor(Ref* object, const char* typeName) {
  auto& map = records();
  auto it = map.find(object->getObjectId());
  if (it == map.end()) {
    Ref::setDestroyHook(&TrackedObjects::onDestroyed);
    object->setScriptTracked(true);
    it = map.emplace(object->getObjectId(), Record{object, typeName, {}, {}}).first;
  }
  return it->second;
}

void clearInState(lua_State* L, uint32_t id, const Record& record) {
  int top = lua_gettop(L);
  pushTrackedTable(L);
  lua_rawgeti(L, -1, static_cast<int>(id));
  if (lua_type(L, -1) == LUA_TUSERDATA) {
    int ud = lua_gettop(L);
    if (*static_cast<void**>(lua_touserdata(L, ud)) == record.address) clearReference(L, ud);
  }
  lua_pop(L, 1);
  lua_pushnil(L);
  lua_rawseti(L, -2, static_cast<int>(id));
  lua_settop(L, top);
}

}  // namespace

void TrackedObjects::push(lua_State* L, Ref* object, const char* typeName) {
  if (!object) {
    lua_pushnil(L);
    return;
  }
  Record& record = recordFor(object, typeName);
  addState(record, L);
  // Pushed before under the same type: hand out the reference this state already holds (what
  // tolua would find again, without its lookups; packets and singletons come through here often).
  pushTrackedTable(L);
  lua_rawgeti(L, -1, static_cast<int>(object->getObjectId()));
  if (lua_type(L, -1) == LUA_TUSERDATA && record.typeName && typeName &&
      std::strcmp(record.typeName, typeName) == 0 &&
      *static_cast<void**>(lua_touserdata(L, -1)) == static_cast<void*>(object)) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 2);
  tolua_pushusertype(L, static_cast<void*>(object), typeName);
  pushTrackedTable(L);
  lua_pushvalue(L, -2);
  lua_rawseti(L, -2, static_cast<int>(object->getObjectId()));
  lua_pop(L, 1);
}

bool TrackedObjects::isTracked(uint32_t objectId) { return records().count(objectId) != 0; }

const char* TrackedObjects::typeNameOf(uint32_t objectId) {
  auto it = records().find(objectId);
  return it == records().end() ? nullptr : it->second.typeName;
}

void TrackedObjects::forgetState(lua_State* L) {
  auto& map = records();
  for (auto it = map.begin(); it != map.end();) {
    auto& v = it->second.states;
    v.erase(std::remove(v.begin(), v.end(), L), v.end());
    it->second.scriptRetains.erase(L);
    it = v.empty() ? map.erase(it) : std::next(it);
  }
}

void TrackedObjects::noteScriptRetain(lua_State* L, Ref* object) {
  if (!object) return;
  Record& record = recordFor(object, nullptr);
  addState(record, L);
  ++record.scriptRetains[L];
}

bool TrackedObjects::takeScriptRetain(lua_State* L, const Ref* object) {
  if (!object) return false;
  auto it = records().find(object->getObjectId());
  if (it == records().end()) return false;
  auto held = it->second.scriptRetains.find(L);
  if (held == it->second.scriptRetains.end() || held->second == 0) return false;
  if (--held->second == 0) it->second.scriptRetains.erase(held);
  return true;
}

void TrackedObjects::onDestroyed(Ref* object) {
  auto& map = records();
  auto it = map.find(object->getObjectId());
  if (it == map.end()) return;
  // Take the record out first: clearing may run script collectors that push objects again.
  Record record = std::move(it->second);
  map.erase(it);
  for (lua_State* L : record.states) clearInState(L, object->getObjectId(), record);
}

}  // namespace script
}  // namespace engine
