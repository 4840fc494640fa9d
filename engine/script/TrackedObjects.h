// Tracked pushes: engine objects handed to scripts whose script references die with them.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

namespace engine {

class Ref;

namespace script {

// A tracked push gives the script a typed reference that lives in the script value itself and is
// linked from the object (Ref::scriptReferences), so neither a push nor a destruction looks
// anything up. When the object is destroyed every state's reference to it is cleared, and the
// next method call through it raises the self failure instead of touching freed memory. When the
// script's value is collected, its link is taken off the object; an owned push then gives back
// the reference it holds. Main thread only.
class TrackedObjects {
 public:
  // Pushes the object typed `typeName` (a string that outlives the state, e.g. a literal); null
  // pushes nil. A pushed-before object of the same type gets the same script value again.
  // `owned`: the push takes over one reference of the caller, given back when the script value
  // is collected or the state closes (packets that scripts receive or make).
  static void push(lua_State* L, Ref* object, const char* typeName, bool owned = false);
  // True when the value at `index` is a tracked reference; `object` gets its object (null once
  // the object is gone).
  static bool isReference(lua_State* L, int index, Ref** object);
  // True while some state holds a reference to the object.
  static bool isTracked(const Ref* object);
  // Script references alive in all states (tests watch it to see packets come and go).
  static size_t liveReferences();

  // Script-held references: retain() from a script notes one, release() / autorelease() from
  // a script may only give back one that was noted (takeScriptRetain is false otherwise), so a
  // script cannot drop references that the engine holds.
  static void noteScriptRetain(lua_State* L, Ref* object);
  static bool takeScriptRetain(lua_State* L, const Ref* object);

  // Drops the script retains noted for a state that is being closed (its references are
  // unlinked by the collector as the state closes).
  static void forgetState(lua_State* L);
  // The destroy hook installed on Ref (public for the engine's own start-up and tests).
  static void onDestroyed(Ref* object);
  // Makes the class metatable at `index` collect tracked references (wrapping the collector it
  // has). Done for every class the wrapper layer defines, and on demand by push.
  static void prepareClass(lua_State* L, int index);
};

}  // namespace script
}  // namespace engine
