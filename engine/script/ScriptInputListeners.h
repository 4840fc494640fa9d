// Touch and back-key listeners that call script functions, and the node functions that set them.
#pragma once

#include "engine/base/Geometry.h"
#include "engine/script/LuaBinding.h"

namespace engine {

class Node;

namespace script {

// node:registerTouchHandler(function(phase, id, x, y) ... end): the function hears "began",
// "moved", "ended" and "cancelled" with the finger id and the location in design units; it
// takes a finger by returning true from "began". Replaces any earlier touch handler; the node
// keeps it until unregisterTouchHandler or its end.
void registerTouchHandler(Node* node, lua_State* L, HandlerFunction handler);
void unregisterTouchHandler(Node* node);
// node:registerBackKeyHandler(function() ... end): called on the back key while the node is in
// the running scene, topmost node first; returning true handles it, anything else passes it on
// to the nodes below.
void registerBackKeyHandler(Node* node, lua_State* L, HandlerFunction handler);
void unregisterBackKeyHandler(Node* node);
// node:containsWorldPoint(x, y) beside the Point form.
bool containsWorldPointXY(Node* node, float x, float y);

}  // namespace script
}  // namespace engine
