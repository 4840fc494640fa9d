// Node: child list, transform, life cycle, and forwarding to the scheduler and action manager.
#include "engine/scene/Node.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/actions/Action.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/Scheduler.h"
#include "engine/scene/Director.h"
#include "engine/scene/InputRouter.h"

namespace engine {

namespace {
// Keeps a tree of retained children sorted by z and passes drawing, transforms and life-cycle
// calls down it. Adding a child to a running parent enters it at once; removing it exits it and,
// if asked, cleans it up. onEnter() and onExit() set running_ and resume or pause the node's
// callbacks and actions, and anything scheduled while running_ is false starts out paused. visit()
// combines each local matrix with the parent's, and the bounds and point tests build on the same
// local matrices. The script hooks and the arrival counter are shared by all nodes.
Node::ScriptEventHook g_eventHook = nullptr;
Node::ScriptHandlerReleaseHook g_releaseHook = nullptr;
unsigned long long g_nextArrival = 1;
constexpr float kPi = 3.14159265358979323846f;

// The axis-aligned bounds of a content rectangle of `size` under `m`.
Rect transformedBounds(const Mat4& m, const Size& size) {
  // All four corners are needed because rotation can make any of them the extreme one. A 10 x 20
  // rectangle turned 90 degrees clockwise about its origin sends (10, 0) to (0, -10) and (0, 20)
  // to (20, 0), giving the bounds (0, -10, 20, 10).
  const Point corners[4] = {m.transformPoint({0, 0}), m.transformPoint({size.width, 0}),
                            m.transformPoint({0, size.height}),
                            m.transformPoint({size.width, size.height})};
  float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  for (const Point& p : corners) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  return Rect(minX, minY, maxX - minX, maxY - minY);
}
}  // namespace

void Node::setScriptHooks(ScriptEventHook eventHook, ScriptHandlerReleaseHook releaseHook) {
  g_eventHook = eventHook;
  g_releaseHook = releaseHook;
}

// The node takes its own references to the director's scheduler and action manager, so both remain
// usable to it, down to its destructor, even if the director goes first.
Node::Node() {
  Director* director = Director::getInstance();
  scheduler_ = director->getScheduler();
  scheduler_->retain();
  actionManager_ = director->getActionManager();
  actionManager_->retain();
}

Node::~Node() {
  NotificationCenter::forgetTarget(this);
  if (scriptHandler_ && g_releaseHook) g_releaseHook(scriptHandler_);
  for (Node* child : children_) {
    // A child that someone else retains outlives this node, so its back pointer is cleared before
    // the reference is dropped.
    child->parent_ = nullptr;
    child->release();
  }
  children_.clear();
  if (userObject_) userObject_->release();
  // The input router holds a reference to any node that holds a finger, so none is held here.
  if (touchListener_) touchListener_->release();
  if (backKeyListener_) backKeyListener_->release();
  // Scheduled callbacks and actions retain the node, so none can be left at this point.
  scheduler_->release();
  actionManager_->release();
}

// A new node starts with one reference. On success the autorelease pool takes it over, so a caller
// who wants to keep the node must retain it or add it to a parent; on failure the release destroys
// it.
Node* Node::create() {
  Node* node = new Node();
  if (node->init()) {
    node->autorelease();
    return node;
  }
  node->release();
  return nullptr;
}

bool Node::init() { return true; }

// --- children -----------------------------------------------------------------------------

void Node::addChild(Node* child) {
  ENGINE_ASSERT(child != nullptr, "Argument must be non-nil");
  // The child's stored z and tag are reused, so values set before it had a parent survive the add.
  if (child) addChild(child, child->zOrder_, child->tag_);
}

void Node::addChild(Node* child, int zOrder) {
  ENGINE_ASSERT(child != nullptr, "Argument must be non-nil");
  if (child) addChild(child, zOrder, child->tag_);
}

void Node::addChild(Node* child, int zOrder, int tag) {
  ENGINE_ASSERT(child != nullptr, "Argument must be non-nil");
  if (!child) return;
  ENGINE_ASSERT(child->parent_ == nullptr, "child already added. It can't be added again");
  ENGINE_ASSERT(child != this, "a node cannot be its own child");
  if (child->parent_ || child == this) return;
  // Adding an ancestor would close a loop in the tree, and the recursive visit and life-cycle
  // calls would never end. This walk starts at the parent because the child == this case is
  // handled above.
  for (Node* p = parent_; p; p = p->parent_) {
    if (p == child) {
      ENGINE_ASSERT(false, "a node cannot be added below itself");
      return;
    }
  }
  child->retain();
  child->tag_ = tag;
  insertChild(child, zOrder);
  child->parent_ = this;
  // A running parent has already had its own enter calls, so the child gets them here. Otherwise
  // it waits for the parent's onEnter() to reach it.
  if (running_) {
    child->onEnter();
    child->onEnterTransitionDidFinish();
  }
}

// Keeps children_ sorted by z, which visit() relies on to split the list around the node's own
// drawing. With z values -1, 0, 0, 2, a new child of z 0 goes to index 3, after its equals and
// before the 2. Neither the reference count nor parent_ is touched here; that is the caller's
// part.
void Node::insertChild(Node* child, int zOrder) {
  child->zOrder_ = zOrder;
  child->orderOfArrival_ = g_nextArrival++;
  // Newest arrival of its z sorts last among equals: insert after the last child with z <= zOrder.
  auto pos = std::upper_bound(children_.begin(), children_.end(), zOrder,
                              [](int z, const Node* n) { return z < n->zOrder_; });
  children_.insert(pos, child);
}

// `index` must be the child's current position in children_, since the entry is erased by index
// while the callbacks go to `child`.
void Node::detachChild(Node* child, size_t index, bool cleanup) {
  // Out of the list before the callbacks run: a callback that removes the child again (or
  // removes its siblings) finds nothing left to do for it. The list's reference keeps the child
  // alive until the end, and it still sees its parent while it exits.
  children_.erase(children_.begin() + static_cast<long>(index));
  if (running_) {
    child->onExitTransitionDidStart();
    child->onExit();
  }
  // Without cleanup, the actions and callbacks of a child that was running stay registered but
  // paused by onExit(), and adding it to a running parent again resumes them. With cleanup they
  // are gone for good.
  if (cleanup) child->cleanup();
  child->parent_ = nullptr;
  child->release();
}

void Node::removeChild(Node* child, bool cleanup) {
  if (!child) return;
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  detachChild(child, static_cast<size_t>(it - children_.begin()), cleanup);
}

void Node::removeChildByTag(int tag, bool cleanup) {
  ENGINE_ASSERT(tag != kInvalidTag, "Invalid tag");
  Node* child = getChildByTag(tag);
  if (!child) {
    log("removeChildByTag: child not found (tag %d)", tag);
    return;
  }
  removeChild(child, cleanup);
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
  // The list is read afresh each round, so callbacks may remove siblings meanwhile. A child added
  // by a callback is removed as well, because the loop runs until the list is empty.
  while (!children_.empty()) {
    Node* child = children_.back();
    detachChild(child, children_.size() - 1, cleanup);
  }
}

void Node::removeFromParentAndCleanup(bool cleanup) {
  // The parent's reference may be the last one, so this node may be destroyed by the time the call
  // returns; nothing here touches a member afterwards, and callers must take the same care.
  if (parent_) parent_->removeChild(this, cleanup);
}

void Node::reorderChild(Node* child, int zOrder) {
  auto it = std::find(children_.begin(), children_.end(), child);
  ENGINE_ASSERT(it != children_.end(), "reorderChild: not a child");
  if (it == children_.end()) return;
  // The list's reference travels with the entry, so no retain or release is needed. Reinserting
  // counts as a new arrival: even with an unchanged z the child moves behind its equals and is
  // drawn over them.
  children_.erase(it);
  insertChild(child, zOrder);
}

// Looks at direct children only. When several share the tag, the first in the list wins, which is
// the one with the lowest z or, among equals, the earliest arrival.
Node* Node::getChildByTag(int tag) const {
  ENGINE_ASSERT(tag != kInvalidTag, "Invalid tag");
  for (Node* child : children_)
    if (child->tag_ == tag) return child;
  return nullptr;
}

// --- properties ---------------------------------------------------------------------------

void Node::setUserObject(Ref* object) { assignRetained(userObject_, object); }

void Node::setZOrder(int zOrder) {
  // The parent must do the move, as changing zOrder_ alone would break the sorting of its list.
  // Without a parent the value is just kept for a later addChild().
  if (parent_)
    parent_->reorderChild(this, zOrder);
  else
    zOrder_ = zOrder;
}

void Node::setPosition(const Point& position) { position_ = position; }
void Node::setRotation(float degrees) { rotation_ = degrees; }
void Node::setScaleX(float scale) { scaleX_ = scale; }
void Node::setScaleY(float scale) { scaleY_ = scale; }
void Node::setScale(float scale) { scaleX_ = scaleY_ = scale; }

float Node::getScale() const {
  ENGINE_ASSERT(
      scaleX_ == scaleY_,
      "Node::getScale: the x and y scales differ, so there is no single scale; returning x");
  return scaleX_;
}

void Node::setAnchorPoint(const Point& anchor) { anchorPoint_ = anchor; }
void Node::setContentSize(const Size& size) { contentSize_ = size; }
void Node::ignoreAnchorPointForPosition(bool ignore) { ignoreAnchor_ = ignore; }

Mat4 Node::nodeToParentTransform() const {
  Point anchor = getAnchorPointInPoints();
  float x = position_.x, y = position_.y;
  // Adding the anchor offset here cancels the one subtracted below, so at scale 1 without rotation
  // position_ places the lower left corner. The anchor remains the pivot for rotation and scale.
  if (ignoreAnchor_) {
    x += anchor.x;
    y += anchor.y;
  }
  // Rotation is clockwise in degrees; the matrix turns counter-clockwise.
  float radians = -rotation_ * kPi / 180.0f;
  float c = std::cos(radians), s = std::sin(radians);
  Mat4 m;
  m.m[0] = c * scaleX_;
  m.m[1] = s * scaleX_;
  m.m[4] = -s * scaleY_;
  m.m[5] = c * scaleY_;
  // translate(x, y) * R * S * translate(-anchor)
  m.m[12] = x - (m.m[0] * anchor.x + m.m[4] * anchor.y);
  m.m[13] = y - (m.m[1] * anchor.x + m.m[5] * anchor.y);
  return m;
}

Mat4 Node::nodeToWorldTransform() const {
  Mat4 m = nodeToParentTransform();
  // Each ancestor multiplies from the left, so the node's own transform applies first and the
  // root's last. The chain is walked on every call; nothing is cached.
  for (const Node* p = parent_; p; p = p->parent_) m = p->nodeToParentTransform() * m;
  return m;
}

// Covers only this node's content rectangle, in the parent's coordinates; children reaching
// outside it do not widen the result.
Rect Node::boundingBox() const { return transformedBounds(nodeToParentTransform(), contentSize_); }

Rect Node::worldBoundingBox() const {
  return transformedBounds(nodeToWorldTransform(), contentSize_);
}

Point Node::convertToNodeSpace(const Point& worldPoint) const {
  // The inverse of the world transform's 2D affine part.
  const Mat4 world = nodeToWorldTransform();
  const float a = world.m[0], b = world.m[1], c = world.m[4], d = world.m[5];
  const float det = a * d - b * c;
  // A zero scale on either axis makes the determinant 0 and leaves no inverse. Callers get NaN
  // coordinates and must expect them.
  if (det == 0 || !std::isfinite(det)) return Point(NAN, NAN);
  const float x = worldPoint.x - world.m[12], y = worldPoint.y - world.m[13];
  return Point((d * x - c * y) / det, (a * y - b * x) / det);
}

// Tested in the node's own space, so a rotated node is hit on its real shape and not on its wider
// bounding box. Points exactly on an edge count as inside.
bool Node::containsWorldPoint(const Point& worldPoint) const {
  const Point local = convertToNodeSpace(worldPoint);
  // NaN compares false, so a collapsed node contains nothing.
  return local.x >= 0 && local.x <= contentSize_.width && local.y >= 0 &&
         local.y <= contentSize_.height;
}

// --- life cycle ---------------------------------------------------------------------------

// Runs `step` on each child of a retained snapshot: a child's callback may add or remove
// siblings, and each child stays alive until its step is done.
namespace {
template <typename Step>
void forEachChildKept(const std::vector<Node*>& children, Step step) {
  // The copy also leaves out children added during the walk. Those added while the parent is
  // running get their enter calls from addChild(), so onEnter() does not enter them a second time.
  std::vector<Node*> snapshot = children;
  for (Node* child : snapshot) child->retain();
  for (Node* child : snapshot) {
    step(child);
    child->release();
  }
}
}  // namespace

void Node::reportScriptEvent(const char* event) {
  if (scriptHandler_ && g_eventHook) g_eventHook(this, scriptHandler_, event);
}

void Node::onEnter() {
  // Set before the children are walked, so a child added or an action started from one of their
  // callbacks already sees a running parent. The script hears "enter" only after the children have
  // entered.
  running_ = true;
  resumeSchedulerAndActions();
  forEachChildKept(children_, [this](Node* child) {
    // A sibling's callback may have taken this child out since the snapshot was made; it is then
    // no longer ours to enter.
    if (child->parent_ == this) child->onEnter();
  });
  reportScriptEvent("enter");
}

void Node::onEnterTransitionDidFinish() {
  forEachChildKept(children_, [this](Node* child) {
    if (child->parent_ == this) child->onEnterTransitionDidFinish();
  });
  reportScriptEvent("enterTransitionFinish");
}

void Node::onExitTransitionDidStart() {
  forEachChildKept(children_, [this](Node* child) {
    if (child->parent_ == this) child->onExitTransitionDidStart();
  });
  reportScriptEvent("exitTransitionStart");
}

void Node::onExit() {
  // The node's own callbacks and actions are paused, not removed, so a scene that is covered and
  // later shown again carries on where it stopped.
  pauseSchedulerAndActions();
  running_ = false;
  if (touchListener_) InputRouter::shared().forgetNode(this);
  forEachChildKept(children_, [this](Node* child) {
    if (child->parent_ == this) child->onExit();
  });
  reportScriptEvent("exit");
}

void Node::cleanup() {
  // Scheduled callbacks and actions hold references to the node, so dropping them here is what
  // lets a removed node be freed.
  stopAllActions();
  unscheduleAllSelectors();
  reportScriptEvent("cleanup");
  forEachChildKept(children_, [](Node* child) { child->cleanup(); });
}

// --- scheduling ---------------------------------------------------------------------------

void Node::scheduleUpdate() { scheduleUpdateWithPriority(Scheduler::kPriorityDefault); }

void Node::scheduleUpdateWithPriority(int priority) {
  // Passing !running_ as the paused flag lets a node schedule itself from init(): nothing fires
  // until onEnter() resumes it.
  scheduler_->scheduleUpdate(this, priority, !running_, [this](float dt) { update(dt); });
}

void Node::unscheduleUpdate() { scheduler_->unscheduleUpdate(this); }

void Node::update(float) {}

void Node::schedule(SEL_SCHEDULE selector, float interval) {
  scheduler_->schedule(selector, this, interval, !running_);
}

void Node::unschedule(SEL_SCHEDULE selector) { scheduler_->unschedule(selector, this); }

void Node::unscheduleAllSelectors() { scheduler_->unscheduleAllForTarget(this); }

void Node::pauseSchedulerAndActions() {
  scheduler_->pauseTarget(this);
  actionManager_->pauseTarget(this);
}

void Node::resumeSchedulerAndActions() {
  scheduler_->resumeTarget(this);
  actionManager_->resumeTarget(this);
}

void Node::setScheduler(Scheduler* scheduler) {
  if (!scheduler || scheduler == scheduler_) return;
  // Callbacks registered with the old scheduler are dropped, not carried over, so the caller must
  // schedule again on the new one. A null scheduler is ignored, which keeps scheduler_ usable
  // everywhere else.
  scheduler_->unscheduleAllForTarget(this);
  assignRetained(scheduler_, scheduler);
}

// --- actions ------------------------------------------------------------------------------

Action* Node::runAction(Action* action) {
  ENGINE_ASSERT(action != nullptr, "Argument must be non-nil");
  if (!action) return nullptr;
  // An action given to a node that is not running waits, paused, until onEnter().
  actionManager_->addAction(action, this, !running_);
  return action;
}

void Node::stopAllActions() { actionManager_->removeAllActionsFromTarget(this); }
void Node::stopAction(Action* action) { actionManager_->removeAction(action); }
void Node::stopActionByTag(int tag) { actionManager_->removeActionByTag(tag, this); }
Action* Node::getActionByTag(int tag) { return actionManager_->getActionByTag(tag, this); }
unsigned Node::numberOfRunningActions() {
  return actionManager_->numberOfRunningActionsInTarget(this);
}

void Node::setActionManager(ActionManager* manager) {
  if (!manager || manager == actionManager_) return;
  // Running actions stay behind with the old manager and are removed there; they do not continue
  // under the new one.
  actionManager_->removeAllActionsFromTarget(this);
  assignRetained(actionManager_, manager);
}

// --- script -------------------------------------------------------------------------------

void Node::setScriptHandler(int handler) {
  // Setting the same handler again must not reach the release below, or the handler would be
  // released while still in use. Zero means no handler, and negative values are stored as zero.
  if (handler == scriptHandler_) return;
  if (scriptHandler_ && g_releaseHook) g_releaseHook(scriptHandler_);
  scriptHandler_ = handler < 0 ? 0 : handler;
}

void Node::setTouchListener(TouchListener* listener) {
  if (listener == touchListener_) return;
  // Done before the swap, so the new listener never gets the rest of a touch whose beginning only
  // the old one saw.
  InputRouter::shared().forgetNode(this);
  assignRetained(touchListener_, listener);
}

void Node::setBackKeyListener(BackKeyListener* listener) {
  assignRetained(backKeyListener_, listener);
}

// --- drawing ------------------------------------------------------------------------------

void Node::visit(const Mat4& parentTransform) {
  if (!visible_) return;
  Mat4 world = parentTransform * nodeToParentTransform();
  size_t i = 0;
  // Both loops share `i` and depend on the z order of the list. With z values -1, 0, 3 the first
  // loop stops at index 1, the node draws itself, and the other two children are drawn over it.
  for (; i < children_.size() && children_[i]->zOrder_ < 0; ++i) children_[i]->visit(world);
  draw(world);
  for (; i < children_.size(); ++i) children_[i]->visit(world);
}

void Node::draw(const Mat4&) {}

std::string Node::description() const {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "<Node | Tag = %d>", tag_);
  return buffer;
}

void Node::fillWindow() {
  ignoreAnchorPointForPosition(true);
  setAnchorPoint(Point(0.5f, 0.5f));
  // The size is read once, so a later change of the design resolution does not resize the node.
  setContentSize(Director::getInstance()->getWinSize());
}

}  // namespace engine
