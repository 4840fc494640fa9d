// The scene-graph node: children ordered by z then insertion, transform, enter/exit life cycle,
// scheduled callbacks and actions. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Mat4.h"
#include "engine/base/Ref.h"
#include "engine/base/Selectors.h"
#include "engine/scene/TouchListener.h"

// The create pattern for a class T with a default constructor and a virtual init(): construct,
// init, autorelease on success; on failure drop the only reference (deleting it), return null.
#define ENGINE_CREATE_FUNC(T) \
  static T* create() {        \
    T* object = new T();      \
    if (object->init()) {     \
      object->autorelease();  \
      return object;          \
    }                         \
    object->release();        \
    return nullptr;           \
  }

namespace engine {

class Action;
class ActionManager;
class Scheduler;

class Node : public Ref {
 public:
  // Tag of a node that was given none.
  static constexpr int kInvalidTag = -1;

  // Reports a node event to the script engine: `handler` is the node's script handler id,
  // `event` one of "enter", "exit", "enterTransitionFinish", "exitTransitionStart", "cleanup".
  using ScriptEventHook = void (*)(Node* node, int handler, const char* event);
  // Tells the script engine that a node dropped its handler (replaced or node destroyed).
  using ScriptHandlerReleaseHook = void (*)(int handler);
  // Installed by the script engine; null hooks (the default) report nothing.
  static void setScriptHooks(ScriptEventHook eventHook, ScriptHandlerReleaseHook releaseHook);

  // Autoreleased new node, or null when init() fails.
  static Node* create();
  // The creation step; subclasses call the base first. Returns false on failure.
  virtual bool init();

  // --- children -------------------------------------------------------------------------
  // Adds and retains `child`. A child that already has a parent, a null child or the node itself
  // is refused with an assertion. When this node is running the child enters at once
  // (onEnter, then onEnterTransitionDidFinish).
  virtual void addChild(Node* child);
  virtual void addChild(Node* child, int zOrder);
  virtual void addChild(Node* child, int zOrder, int tag);
  // Detaches and releases `child`: it exits if running; with cleanup its actions and scheduled
  // callbacks are dropped too. A node that is not a child is ignored.
  virtual void removeChild(Node* child, bool cleanup = true);
  void removeChildByTag(int tag, bool cleanup = true);
  virtual void removeAllChildrenWithCleanup(bool cleanup);
  void removeAllChildren() { removeAllChildrenWithCleanup(true); }
  void removeFromParent() { removeFromParentAndCleanup(true); }
  void removeFromParentAndCleanup(bool cleanup);
  // Changes the child's z-order; it then sorts after its existing siblings of the same z.
  virtual void reorderChild(Node* child, int zOrder);
  // First child with the tag, or null.
  Node* getChildByTag(int tag) const;
  // Ordered by z-order, then by the order in which they were added (or reordered).
  const std::vector<Node*>& getChildren() const { return children_; }
  unsigned getChildrenCount() const { return static_cast<unsigned>(children_.size()); }
  Node* getParent() const { return parent_; }

  // --- properties -----------------------------------------------------------------------
  int getTag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // Any Ref, retained while set (a scene's naming String, for instance).
  Ref* getUserObject() const { return userObject_; }
  void setUserObject(Ref* object);
  int getZOrder() const { return zOrder_; }
  // Same as reorderChild on the parent; without a parent it just stores the value.
  virtual void setZOrder(int zOrder);

  virtual void setPosition(const Point& position);
  void setPosition(float x, float y) { setPosition(Point(x, y)); }
  const Point& getPosition() const { return position_; }
  float getPositionX() const { return position_.x; }
  float getPositionY() const { return position_.y; }
  void setPositionX(float x) { setPosition(Point(x, position_.y)); }
  void setPositionY(float y) { setPosition(Point(position_.x, y)); }
  // Degrees, clockwise.
  virtual void setRotation(float degrees);
  float getRotation() const { return rotation_; }
  virtual void setScaleX(float scale);
  virtual void setScaleY(float scale);
  // Both axes.
  virtual void setScale(float scale);
  float getScaleX() const { return scaleX_; }
  float getScaleY() const { return scaleY_; }
  // The common scale; asserts when the two axes differ (and returns the X scale).
  float getScale() const;
  // In units of the content size: (0,0) bottom left, (1,1) top right.
  virtual void setAnchorPoint(const Point& anchor);
  const Point& getAnchorPoint() const { return anchorPoint_; }
  Point getAnchorPointInPoints() const {
    return {anchorPoint_.x * contentSize_.width, anchorPoint_.y * contentSize_.height};
  }
  virtual void setContentSize(const Size& size);
  const Size& getContentSize() const { return contentSize_; }
  // When set, the anchor point does not shift the node: its origin sits at its position, and
  // rotation and scale still turn about the anchor. Scenes and layers set it.
  void ignoreAnchorPointForPosition(bool ignore);
  bool isIgnoreAnchorPointForPosition() const { return ignoreAnchor_; }
  virtual void setVisible(bool visible) { visible_ = visible; }
  bool isVisible() const { return visible_; }
  // 0 transparent .. 255 opaque. Nodes that draw read it; children are not affected.
  virtual void setOpacity(uint8_t opacity) { opacity_ = opacity; }
  uint8_t getOpacity() const { return opacity_; }

  // translate(position) * rotate(-rotation) * scale * translate(-anchor in points).
  Mat4 nodeToParentTransform() const;
  // Parent transforms up to the root, times this node's.
  Mat4 nodeToWorldTransform() const;
  // The content rectangle in the parent's coordinates (axis-aligned bounds).
  Rect boundingBox() const;
  // The content rectangle in world (design) coordinates, axis-aligned around the transformed
  // corners: what hit tests of a scene's touches compare against.
  Rect worldBoundingBox() const;
  // A world point in this node's own coordinates (origin at its content's bottom left). A
  // node scaled to nothing maps every point to NaN.
  Point convertToNodeSpace(const Point& worldPoint) const;
  // Whether the world point falls on the node's content rectangle (edges included), exact for
  // rotated and scaled nodes.
  bool containsWorldPoint(const Point& worldPoint) const;

  // --- life cycle -----------------------------------------------------------------------
  // Each override must call the base. onEnter marks the node running, resumes its callbacks and
  // actions, then enters the children; onExit pauses them, marks it not running, then exits the
  // children. The two transition callbacks only propagate (and report to the script handler).
  virtual void onEnter();
  virtual void onEnterTransitionDidFinish();
  virtual void onExitTransitionDidStart();
  virtual void onExit();
  // Stops every action and scheduled callback of this node and of its children.
  virtual void cleanup();
  bool isRunning() const { return running_; }

  // --- scheduling -----------------------------------------------------------------------
  // Calls update(dt) every frame (priority 0, or the given one; lower runs first). While the
  // node is not running the update is registered paused.
  void scheduleUpdate();
  void scheduleUpdateWithPriority(int priority);
  void unscheduleUpdate();
  virtual void update(float dt);
  // (this->*selector)(elapsed) every `interval` seconds (0: every frame).
  void schedule(SEL_SCHEDULE selector, float interval = 0);
  void unschedule(SEL_SCHEDULE selector);
  void unscheduleAllSelectors();
  void pauseSchedulerAndActions();
  void resumeSchedulerAndActions();
  Scheduler* getScheduler() const { return scheduler_; }
  // Moves the node to another scheduler (retained); its callbacks are dropped from the old one.
  void setScheduler(Scheduler* scheduler);

  // --- actions ----------------------------------------------------------------------------
  // Starts `action` on this node (paused while the node is not running). Returns it.
  Action* runAction(Action* action);
  void stopAllActions();
  void stopAction(Action* action);
  void stopActionByTag(int tag);
  Action* getActionByTag(int tag);
  unsigned numberOfRunningActions();
  ActionManager* getActionManager() const { return actionManager_; }
  void setActionManager(ActionManager* manager);

  // --- script ---------------------------------------------------------------------------
  // The node's script handler id (0: none). Replacing or clearing a handler, and destroying the
  // node, tells the script engine to release the old id.
  void setScriptHandler(int handler);
  int getScriptHandler() const { return scriptHandler_; }

  // --- input ----------------------------------------------------------------------------
  // The listener that gets the touches this node takes (retained; null: the node takes none).
  // Changing or clearing it drops the fingers the node held, without telling the old one.
  void setTouchListener(TouchListener* listener);
  TouchListener* getTouchListener() const { return touchListener_; }
  // The listener offered the back key (retained; null: none).
  void setBackKeyListener(BackKeyListener* listener);
  BackKeyListener* getBackKeyListener() const { return backKeyListener_; }

  // --- drawing --------------------------------------------------------------------------
  // world = parentTransform * nodeToParentTransform(); visits the children with z < 0, calls
  // draw(world), then the other children. An invisible node skips itself and its children.
  virtual void visit(const Mat4& parentTransform);
  // Draws this node alone with its world transform. Node draws nothing.
  virtual void draw(const Mat4& worldTransform);

  std::string description() const;

 protected:
  Node();
  ~Node() override;

  // Makes this node a full-window container (scenes, layers): anchor (0.5, 0.5) ignored for
  // position, content size = the director's win size.
  void fillWindow();

  void reportScriptEvent(const char* event);

 private:
  void insertChild(Node* child, int zOrder);
  void detachChild(Node* child, size_t index, bool cleanup);

  Node* parent_ = nullptr;
  std::vector<Node*> children_;  // retained
  int tag_ = kInvalidTag;
  Ref* userObject_ = nullptr;
  int zOrder_ = 0;
  unsigned long long orderOfArrival_ = 0;

  Point position_;
  float rotation_ = 0;
  float scaleX_ = 1, scaleY_ = 1;
  Point anchorPoint_;
  Size contentSize_;
  bool ignoreAnchor_ = false;
  bool visible_ = true;
  uint8_t opacity_ = 255;

  bool running_ = false;
  int scriptHandler_ = 0;
  TouchListener* touchListener_ = nullptr;      // retained
  BackKeyListener* backKeyListener_ = nullptr;  // retained
  Scheduler* scheduler_ = nullptr;              // retained
  ActionManager* actionManager_ = nullptr;      // retained
};

}  // namespace engine
