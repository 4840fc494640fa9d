// Script-side input: a node's touch and back-key listeners that forward to script functions.
#include "engine/script/ScriptInputListeners.h"

#include <lua.hpp>

#include "engine/scene/Node.h"
#include "engine/script/ScriptCallback.h"

namespace engine {
namespace script {
namespace {

const char* phaseName(TouchPhase phase) {
  switch (phase) {
    case TouchPhase::kBegan:
      return "began";
    case TouchPhase::kMoved:
      return "moved";
    case TouchPhase::kEnded:
      return "ended";
    case TouchPhase::kCancelled:
      return "cancelled";
  }
  return "";
}

// Owns its handler: the id leaves the registry with the listener. A listener whose script state
// was closed (scripts reloaded) takes nothing and calls nothing.
class ScriptTouchListener : public TouchListener {
 public:
  ScriptTouchListener(lua_State* L, int handler) : callback_(L, handler) {}
  bool onTouchBegan(Node*, const Touch& touch) override {
    return call(TouchPhase::kBegan, touch) != 0;
  }
  void onTouchMoved(Node*, const Touch& touch) override { call(TouchPhase::kMoved, touch); }
  void onTouchEnded(Node*, const Touch& touch) override { call(TouchPhase::kEnded, touch); }
  void onTouchCancelled(Node*, const Touch& touch) override { call(TouchPhase::kCancelled, touch); }

 private:
  int call(TouchPhase phase, const Touch& touch) {
    lua_State* L = callback_.state();
    if (!L) return 0;
    lua_pushstring(L, phaseName(phase));
    lua_pushinteger(L, touch.id);
    lua_pushnumber(L, touch.location.x);
    lua_pushnumber(L, touch.location.y);
    return callback_.call(4);
  }
  ScriptCallback callback_;
};

class ScriptBackKeyListener : public BackKeyListener {
 public:
  ScriptBackKeyListener(lua_State* L, int handler) : callback_(L, handler) {}
  bool onBackKey(Node*) override { return callback_.state() && callback_.call(0) != 0; }

 private:
  ScriptCallback callback_;
};

// The node holds the only reference from here on.
template <class Listener, class Setter>
void attach(Node* node, lua_State* L, int handler, Setter set) {
  auto* listener = new Listener(L, handler);
  (node->*set)(listener);
  listener->release();
}

}  // namespace

void registerTouchHandler(Node* node, lua_State* L, HandlerFunction handler) {
  attach<ScriptTouchListener>(node, L, handler.id, &Node::setTouchListener);
}

void unregisterTouchHandler(Node* node) { node->setTouchListener(nullptr); }

void registerBackKeyHandler(Node* node, lua_State* L, HandlerFunction handler) {
  attach<ScriptBackKeyListener>(node, L, handler.id, &Node::setBackKeyListener);
}

void unregisterBackKeyHandler(Node* node) { node->setBackKeyListener(nullptr); }

bool containsWorldPointXY(Node* node, float x, float y) {
  return node->containsWorldPoint(Point(x, y));
}

}  // namespace script
}  // namespace engine
