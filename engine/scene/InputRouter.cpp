// Finger ownership and the back key: who is offered an input, who keeps it, in what order.
#include "engine/scene/InputRouter.h"

#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

bool wants(const Node* node, bool touches) {
  return touches ? node->getTouchListener() != nullptr : node->getBackKeyListener() != nullptr;
}

// Drawing order, bottom first: what Node::visit draws, restricted to nodes that want the input.
void collectInDrawingOrder(Node* node, bool touches, std::vector<Node*>& out) {
  if (!node->isVisible()) return;
  const std::vector<Node*>& children = node->getChildren();
  size_t i = 0;
  for (; i < children.size() && children[i]->getZOrder() < 0; ++i) {
    collectInDrawingOrder(children[i], touches, out);
  }
  if (wants(node, touches)) out.push_back(node);
  for (; i < children.size(); ++i) collectInDrawingOrder(children[i], touches, out);
}

// Still offered a new input: in the running scene, shown, listening. (Visibility was checked for
// its ancestors when the candidates were collected.)
bool offered(const Node* node, bool touches) {
  return node->isRunning() && node->isVisible() && wants(node, touches);
}

// Still holding a finger: in the running scene and listening. A node hidden in the middle of a
// touch (a dragged piece, a pressed button) still hears how it ends.
bool holding(const Node* node) { return node->isRunning() && node->getTouchListener(); }

}  // namespace

InputRouter& InputRouter::shared() {
  static InputRouter router;
  return router;
}

InputRouter::InputRouter() {
  claims_.reserve(kMaxTouches);
  candidates_.reserve(64);
}

InputRouter::Claim* InputRouter::findClaim(int id) {
  for (Claim& claim : claims_) {
    if (claim.id == id) return &claim;
  }
  return nullptr;
}

Node* InputRouter::touchOwner(int id) const {
  for (const Claim& claim : claims_) {
    if (claim.id == id) return claim.node;
  }
  return nullptr;
}

bool InputRouter::collect(Wanted wanted) {
  if (offering_) {
    // A listener fed the router another input from inside an offer: the candidate list is in
    // use, and delivering out of order would break "in order". Refused, not queued.
    log("InputRouter: an input arrived while another was being offered; dropped");
    return false;
  }
  Scene* scene = Director::getInstance()->getRunningScene();
  if (!scene) return false;
  collectInDrawingOrder(scene, wanted == Wanted::kTouches, candidates_);
  // Held for the whole offer: a listener may remove (and so free) any node meanwhile.
  for (Node* node : candidates_) node->retain();
  offering_ = true;
  return true;
}

void InputRouter::releaseCandidates() {
  offering_ = false;
  for (Node* node : candidates_) node->release();
  candidates_.clear();
}

void InputRouter::touchBegan(int id, const Point& location) {
  if (findClaim(id)) touchCancelled(id, location);
  if (claims_.size() >= kMaxTouches) {
    if (!warnedFull_) {
      log("InputRouter: more than %zu fingers at once; touch %d ignored", kMaxTouches, id);
      warnedFull_ = true;
    }
    return;
  }
  if (!collect(Wanted::kTouches)) return;
  const Touch touch{id, location};
  for (size_t i = candidates_.size(); i-- > 0;) {
    Node* node = candidates_[i];
    if (!offered(node, true)) continue;
    TouchListener* listener = node->getTouchListener();
    listener->retain();
    const bool took = listener->onTouchBegan(node, touch);
    listener->release();
    if (!took) continue;
    // The listener may have removed its node, or a second began of this id may have got in.
    if (holding(node) && !findClaim(id) && claims_.size() < kMaxTouches) {
      node->retain();
      claims_.push_back(Claim{id, node, location});
    }
    break;
  }
  releaseCandidates();
}

void InputRouter::touchMoved(int id, const Point& location) {
  deliver(id, TouchPhase::kMoved, location);
}
void InputRouter::touchEnded(int id, const Point& location) {
  deliver(id, TouchPhase::kEnded, location);
}
void InputRouter::touchCancelled(int id, const Point& location) {
  deliver(id, TouchPhase::kCancelled, location);
}

void InputRouter::deliver(int id, TouchPhase phase, const Point& location) {
  Claim* claim = findClaim(id);
  if (!claim) return;
  Node* node = claim->node;
  claim->last = location;
  const bool last = phase == TouchPhase::kEnded || phase == TouchPhase::kCancelled;
  if (last) {
    // Forgotten before the call, so a listener that starts a new touch of this id gets a clean
    // slate; our reference moves to `node` and is dropped after the call.
    claims_.erase(claims_.begin() + (claim - claims_.data()));
  } else {
    node->retain();
  }
  if (!holding(node)) {
    // Left the scene or went quiet without forgetNode (an override that skipped the base).
    forgetNode(node);
    node->release();
    return;
  }
  TouchListener* listener = node->getTouchListener();
  listener->retain();
  const Touch touch{id, location};
  switch (phase) {
    case TouchPhase::kMoved:
      listener->onTouchMoved(node, touch);
      break;
    case TouchPhase::kEnded:
      listener->onTouchEnded(node, touch);
      break;
    case TouchPhase::kCancelled:
      listener->onTouchCancelled(node, touch);
      break;
    case TouchPhase::kBegan:
      break;
  }
  listener->release();
  node->release();
}

void InputRouter::cancelAllTouches() {
  // One at a time from the back: a listener may end or forget other fingers meanwhile.
  while (!claims_.empty()) {
    const Claim claim = claims_.back();
    touchCancelled(claim.id, claim.last);
  }
}

bool InputRouter::backKey() {
  if (!collect(Wanted::kBackKey)) return false;
  bool handled = false;
  for (size_t i = candidates_.size(); i-- > 0 && !handled;) {
    Node* node = candidates_[i];
    if (!offered(node, false)) continue;
    BackKeyListener* listener = node->getBackKeyListener();
    listener->retain();
    handled = listener->onBackKey(node);
    listener->release();
  }
  releaseCandidates();
  return handled;
}

void InputRouter::forgetNode(Node* node) {
  for (size_t i = claims_.size(); i-- > 0;) {
    if (claims_[i].node != node) continue;
    claims_.erase(claims_.begin() + static_cast<std::ptrdiff_t>(i));
    // Deferred: forgetNode runs inside the node's own onExit or listener change, where the last
    // reference must not go.
    node->autorelease();
  }
}

void InputRouter::reset() {
  for (Claim& claim : claims_) claim.node->release();
  claims_.clear();
  warnedFull_ = false;
}

}  // namespace engine
