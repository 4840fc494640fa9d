// What a node that takes touches or the back key implements: the listener objects nodes hold.
#pragma once

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {

class Node;

// One finger: `id` tells simultaneous fingers apart (the host's pointer id); `location` is in
// design units, origin bottom left, the resolution policy's letterbox already taken out.
struct Touch {
  int id = 0;
  Point location;
};

enum class TouchPhase { kBegan, kMoved, kEnded, kCancelled };

// Reference counted so that a node may drop its listener from inside the listener's own call:
// the router keeps it alive until the call returns.
class TouchListener : public Ref {
 public:
  // A new finger came down. Return true to take it: this node then gets every later phase of
  // that finger, and no node under it hears of it.
  virtual bool onTouchBegan(Node* node, const Touch& touch) = 0;
  // Later phases of a finger this node took. Cancelled: the app went to the background (or the
  // host cancelled the gesture); no end follows.
  virtual void onTouchMoved(Node* node, const Touch& touch) = 0;
  virtual void onTouchEnded(Node* node, const Touch& touch) = 0;
  virtual void onTouchCancelled(Node* node, const Touch& touch) = 0;
};

class BackKeyListener : public Ref {
 public:
  // The device's back key. Return true when handled; false lets the next node below try.
  virtual bool onBackKey(Node* node) = 0;
};

}  // namespace engine
