// Touches and the back key, in design units, handed to the nodes of the running scene.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/scene/TouchListener.h"

namespace engine {

class Node;

// Main (GL) thread only, between frames. A new finger is offered to the nodes of the running
// scene that have a touch listener, topmost in drawing order first (children with z < 0, the
// node, then the other children; an invisible node hides its subtree); the first whose listener
// takes it keeps that finger until it ends or is cancelled. Fingers are independent, so
// several nodes can each hold one. A node that leaves the scene or drops its listener loses its
// fingers silently (a node hidden meanwhile keeps them); the router holds a reference to every node
// holding a finger, so nothing it points at is ever freed under it.
class InputRouter {
 public:
  // Fingers held at once; a new finger beyond that is logged and ignored (a host sending
  // endless distinct ids must not grow anything).
  static constexpr size_t kMaxTouches = 10;

  static InputRouter& shared();

  // A finger came down at `location`. An id that is still held (its end was lost) is cancelled
  // first, so the new touch starts clean.
  void touchBegan(int id, const Point& location);
  // Later phases go to the node holding the finger; an id nobody holds is ignored.
  void touchMoved(int id, const Point& location);
  void touchEnded(int id, const Point& location);
  void touchCancelled(int id, const Point& location);
  // Cancels every held finger at its last location (the app went to the background).
  void cancelAllTouches();
  // Offers the back key to the nodes with a back-key listener, topmost first, until one
  // handles it. Returns whether one did.
  bool backKey();

  // Drops the node's fingers without telling it (it left the scene, or changed its listener).
  void forgetNode(Node* node);
  // The node holding finger `id`, or null.
  Node* touchOwner(int id) const;
  size_t heldTouchCount() const { return claims_.size(); }
  // Drops every finger without telling anyone (teardown, tests).
  void reset();

 private:
  struct Claim {
    int id;
    Node* node;  // retained
    Point last;
  };
  enum class Wanted { kTouches, kBackKey };

  InputRouter();
  Claim* findClaim(int id);
  void deliver(int id, TouchPhase phase, const Point& location);
  // Fills candidates_ (retained) with the running scene's nodes that want `wanted`, bottom first.
  bool collect(Wanted wanted);
  void releaseCandidates();

  std::vector<Claim> claims_;
  std::vector<Node*> candidates_;  // reused between offers
  bool offering_ = false;
  bool warnedFull_ = false;
};

}  // namespace engine
