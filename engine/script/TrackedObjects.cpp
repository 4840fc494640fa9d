// Tracked references: script values linked from their engine object, cleared when it dies.
#include "engine/script/TrackedObjects.h"

#include <cstring>
#include <lua.hpp>
#include <unordered_map>

#include "engine/base/Ref.h"

namespace engine {
namespace script {
namespace {

// The body of a tracked script value. `address` comes first: the wrappers and tolua read the
// object's address as the userdata's first pointer, and a cleared reference reads as null.
struct Reference {
  void* address;
  Ref* object;  // null once the object is gone
  lua_State* L;
  Reference* next;       // the object's next reference (another state or another type)
  const char* typeName;  // kept by pointer, like every script type name
  uint32_t magic;
  bool owned;  // holds one reference of the object, given back when collected
};
constexpr uint32_t kMagic = 0x7472616bu;

size_t g_live = 0;

// Script retains per object id and state; only retain() and release() from scripts touch it.
std::unordered_map<uint32_t, std::unordered_map<lua_State*, unsigned>>& scriptRetains() {
  static auto* map = new std::unordered_map<uint32_t, std::unordered_map<lua_State*, unsigned>>();
  return *map;
}

// Registry key of each state's weak table: Reference (light userdata) -> its script value, so a
// second push of a shared object hands out the value the state already has.
const char kValuesKey = 0;

void pushValuesTable(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kValuesKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "__mode");
  lua_pushliteral(L, "v");
  lua_rawset(L, -3);
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, const_cast<char*>(&kValuesKey));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

Reference* asReference(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(Reference))
    return nullptr;
  auto* ref = static_cast<Reference*>(lua_touserdata(L, index));
  return ref->magic == kMagic ? ref : nullptr;
}

void unlink(Reference* ref) {
  Ref* object = ref->object;
  if (!object) return;
  Reference* head = static_cast<Reference*>(object->scriptReferences());
  if (head == ref) {
    object->setScriptReferences(ref->next);
  } else {
    for (Reference* r = head; r; r = r->next) {
      if (r->next == ref) {
        r->next = ref->next;
        break;
      }
    }
  }
  ref->object = nullptr;
  ref->address = nullptr;
  ref->next = nullptr;
  --g_live;
}

// __gc of every class: tracked values are unlinked (and an owned one gives its reference back);
// anything else goes to the collector the class had before (upvalue 1), e.g. tolua's own.
int collect(lua_State* L) {
  if (Reference* ref = asReference(L, 1)) {
    Ref* object = ref->object;
    bool owned = ref->owned;
    unlink(ref);
    if (object && owned) object->release();
    return 0;
  }
  if (lua_isfunction(L, lua_upvalueindex(1))) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 0);
  }
  return 0;
}

bool sameType(const char* a, const char* b) { return a == b || std::strcmp(a, b) == 0; }

// Pushes the state's value of `ref`, or nothing (false) when it has been collected.
bool pushExisting(lua_State* L, Reference* ref) {
  pushValuesTable(L);
  lua_pushlightuserdata(L, ref);
  lua_rawget(L, -2);
  lua_remove(L, -2);
  if (lua_type(L, -1) == LUA_TUSERDATA) return true;
  lua_pop(L, 1);
  return false;
}

// The metatable of the last type pushed, kept in the state's own registry, so a run of pushes of
// one type (a drained packet queue) finds it by one read. The name is compared by pointer, then by
// content (callers' type names need not be literals, only lasting); the metatable lives in the
// state that was used, so a later state at the same address (one closed without forgetState)
// finds nothing there.
struct LastClass {
  lua_State* L = nullptr;
  const char* given = nullptr;  // the pointer last asked for: a run of literals needs no compare
  char name[64] = {0};
};
LastClass g_lastClass;
const char kLastClassKey = 0;

// Pushes the class metatable of `typeName`, made ready to collect tracked values (an undeclared
// type gets a bare one, so its values still clear and collect like any other).
void pushClassMetatable(lua_State* L, const char* typeName) {
  if (g_lastClass.L == L &&
      (g_lastClass.given == typeName || std::strcmp(g_lastClass.name, typeName) == 0)) {
    lua_pushlightuserdata(L, const_cast<char*>(&kLastClassKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
  }
  lua_getfield(L, LUA_REGISTRYINDEX, typeName);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);
  }
  TrackedObjects::prepareClass(L, -1);
  if (std::strlen(typeName) < sizeof g_lastClass.name) {
    lua_pushlightuserdata(L, const_cast<char*>(&kLastClassKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    g_lastClass.L = L;
    std::strcpy(g_lastClass.name, typeName);
    g_lastClass.given = typeName;
  }
}

}  // namespace

void TrackedObjects::prepareClass(lua_State* L, int index) {
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
  lua_pushliteral(L, "__gc");
  lua_rawget(L, index);
  if (lua_tocfunction(L, -1) == collect) {
    lua_pop(L, 1);
    return;
  }
  lua_pushcclosure(L, collect, 1);
  lua_pushliteral(L, "__gc");
  lua_insert(L, -2);
  lua_rawset(L, index);
}

void TrackedObjects::push(lua_State* L, Ref* object, const char* typeName, bool owned) {
  if (!object || !typeName) {
    if (object && owned) object->release();
    lua_pushnil(L);
    return;
  }
  auto* head = static_cast<Reference*>(object->scriptReferences());
  for (Reference* r = head; r; r = r->next) {
    if (r->L != L || !sameType(r->typeName, typeName)) continue;
    if (!pushExisting(L, r)) break;
    // The state already holds the object: an extra reference handed over is not needed twice.
    if (owned) {
      if (r->owned)
        object->release();
      else
        r->owned = true;
    }
    return;
  }
  auto* ref = static_cast<Reference*>(lua_newuserdata(L, sizeof(Reference)));
  // The allocation may have run the collector's finalizers, and one of them may have unlinked a
  // reference of this very object: the list head is read again, not taken from before.
  head = static_cast<Reference*>(object->scriptReferences());
  *ref = Reference{object, object, L, head, typeName, kMagic, owned};
  object->setScriptReferences(ref);
  ++g_live;
  if (!object->isScriptTracked()) {
    Ref::setDestroyHook(&TrackedObjects::onDestroyed);
    object->setScriptTracked(true);
  }
  pushClassMetatable(L, typeName);
  lua_setmetatable(L, -2);
  // No peer table: tolua reads the registry as the environment of a value without one.
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  lua_setfenv(L, -2);
  if (!owned) {
    // Owned values are made once per object (a packet goes to one script); shared objects come
    // back often (singletons, nodes) and get the same value again.
    pushValuesTable(L);
    lua_pushlightuserdata(L, ref);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
}

bool TrackedObjects::isReference(lua_State* L, int index, Ref** object) {
  Reference* ref = asReference(L, index);
  if (ref && object) *object = ref->object;
  return ref != nullptr;
}

bool TrackedObjects::isTracked(const Ref* object) {
  return object && object->scriptReferences() != nullptr;
}

size_t TrackedObjects::liveReferences() { return g_live; }

void TrackedObjects::forgetState(lua_State* L) {
  if (g_lastClass.L == L) g_lastClass = LastClass();
  auto& map = scriptRetains();
  for (auto it = map.begin(); it != map.end();) {
    it->second.erase(L);
    it = it->second.empty() ? map.erase(it) : std::next(it);
  }
}

void TrackedObjects::noteScriptRetain(lua_State* L, Ref* object) {
  if (!object) return;
  if (!object->isScriptTracked()) {
    Ref::setDestroyHook(&TrackedObjects::onDestroyed);
    object->setScriptTracked(true);
  }
  ++scriptRetains()[object->getObjectId()][L];
}

bool TrackedObjects::takeScriptRetain(lua_State* L, const Ref* object) {
  if (!object) return false;
  auto& map = scriptRetains();
  auto it = map.find(object->getObjectId());
  if (it == map.end()) return false;
  auto held = it->second.find(L);
  if (held == it->second.end() || held->second == 0) return false;
  if (--held->second == 0) it->second.erase(held);
  if (it->second.empty()) map.erase(it);
  return true;
}

void TrackedObjects::onDestroyed(Ref* object) {
  auto* ref = static_cast<Reference*>(object->scriptReferences());
  object->setScriptReferences(nullptr);
  while (ref) {
    Reference* next = ref->next;
    ref->address = nullptr;
    ref->object = nullptr;
    ref->next = nullptr;
    --g_live;
    ref = next;
  }
  auto& retains = scriptRetains();
  if (!retains.empty()) retains.erase(object->getObjectId());
}

}  // namespace script
}  // namespace engine
