// Tracked pushes: engine objects handed to scripts whose script references die with them.
#pragma once

#include <cstdint>

struct lua_State;

namespace engine {

class Ref;

namespace script {

// Records, per engine object handed to a script state, its object id, address and type name.
// When the object is destroyed (Ref's destroy hook) every state's reference to it is cleared, so
// the next method call through it raises the self failure instead of touching freed memory.
// Main thread only.
class TrackedObjects {
 public:
  // Pushes the object typed `typeName` and records it; null pushes nil.
  static void push(lua_State* L, Ref* object, const char* typeName);
  static bool isTracked(uint32_t objectId);
  // The type name recorded at the first push, or null.
  static const char* typeNameOf(uint32_t objectId);

  // Script-held references: retain() from a script notes one, release() / autorelease() from
  // a script may only give back one that was noted (takeScriptRetain is false otherwise), so a
  // script cannot drop references that the engine holds.
  static void noteScriptRetain(lua_State* L, Ref* object);
  static bool takeScriptRetain(lua_State* L, const Ref* object);

  // Drops everything recorded for a state that is being closed.
  static void forgetState(lua_State* L);
  // The destroy hook installed on Ref (public for the engine's own start-up and tests).
  static void onDestroyed(Ref* object);
};

}  // namespace script
}  // namespace engine
