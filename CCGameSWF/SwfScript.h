// The few script-engine calls SWF nodes make; each does nothing when no script engine is active.
#pragma once

namespace engine {
class Node;
}

namespace swfscript {

// Calls handler `id` with one string argument; the result is ignored.
void callHandler(int id, const char* argument);
// Tells the script engine that handler `id` is dropped.
void removeHandler(int id);
// Sends `event` to the node's own script handler, when it has one.
void sendNodeEvent(engine::Node* node, const char* event);

}  // namespace swfscript
