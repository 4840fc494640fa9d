/*
 * Exercises scene graph nodes through the tree they form: child order, ownership, transforms,
 * entering and leaving a running scene, drawing, script events and notification. Each test gets a
 * new fixture whose journal and captured log lines are the evidence, so callback order and refused
 * calls are checked by comparing text. Small Node and Layer subclasses report through pointers to
 * the test's own variables, which therefore can still be read once the node is destroyed. Time
 * passes only when a test calls frames(), so reference counts and action progress are exact
 * between those calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SceneTestSupport.h"
#include "engine/actions/ActionManager.h"
#include "engine/actions/IntervalActions.h"
#include "engine/base/String.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/Scheduler.h"

using engine::Node;
using engine::Point;

namespace {

using RecordingNode = Recording<Node>;

// Lists the children's tags in the order getChildren() gives them, so one vector comparison checks
// both membership and order.
std::vector<int> tagsOf(const Node* parent) {
  std::vector<int> tags;
  for (const Node* child : parent->getChildren()) tags.push_back(child->getTag());
  return tags;
}

Node* tagged(int tag) {
  Node* node = Node::create();
  node->setTag(tag);
  return node;
}

TEST_F(EngineTest, ChildrenSortByZOrderThenByArrival) {
  Node* parent = Node::create();
  parent->addChild(tagged(1), 5);
  parent->addChild(tagged(2), -1);
  parent->addChild(tagged(3), 5);
  parent->addChild(tagged(4), 0);
  parent->addChild(tagged(5), -1, 50);  // the explicit tag wins over the node's own
  EXPECT_EQ(tagsOf(parent), (std::vector<int>{2, 50, 4, 1, 3}));
  // Reordering sends the child after the siblings already at its new z.
  parent->reorderChild(parent->getChildByTag(1), 5);
  EXPECT_EQ(tagsOf(parent), (std::vector<int>{2, 50, 4, 3, 1}));
  // A new z moves the child at once: tag 2 goes from the front at -1 to the end at 7, past the two
  // children at 5.
  parent->getChildByTag(2)->setZOrder(7);
  EXPECT_EQ(tagsOf(parent), (std::vector<int>{50, 4, 3, 1, 2}));
  EXPECT_EQ(parent->getChildByTag(99), nullptr);
  parent->removeChildByTag(4);
  EXPECT_EQ(tagsOf(parent), (std::vector<int>{50, 3, 1, 2}));
  EXPECT_EQ(parent->getChildrenCount(), 4u);
}

TEST_F(EngineTest, InvalidAdditionsAreRefusedWithAnAssertion) {
  Node* root = Node::create();
  Node* child = Node::create();
  Node* grandchild = Node::create();
  root->addChild(child);
  child->addChild(grandchild);
  Node* lone = Node::create();
  // Each of the next four calls breaks a different rule. They must log an assertion and return
  // with the tree unchanged, as the test carries on and counts the children afterwards.
  root->addChild(child);       // already has a parent
  lone->addChild(lone);        // itself
  grandchild->addChild(root);  // its own ancestor
  root->addChild(nullptr);
  EXPECT_EQ(root->getChildrenCount(), 1u);
  EXPECT_EQ(lone->getChildrenCount(), 0u);
  EXPECT_EQ(grandchild->getChildrenCount(), 0u);
  EXPECT_EQ(root->getParent(), nullptr);
  int asserts = 0;
  // rfind with position 0 can match only at the start of the line, so this counts lines that begin
  // with the prefix.
  for (const auto& line : logLines) asserts += line.rfind("Assert failed: ", 0) == 0;
  EXPECT_EQ(asserts, 4);
}

TEST_F(EngineTest, UserObjectAndChildrenAreRetainedWhileHeld) {
  Node* parent = Node::create();
  engine::String* name = engine::String::create("Movie Scene");
  Node* child = Node::create();
  parent->setUserObject(name);
  parent->addChild(child);
  // One reference dates from creation and stays until the autorelease pool drains; the other is
  // the parent's. No frame runs in this test, so letting go of both below brings each count back
  // to 1, not 0.
  EXPECT_EQ(name->getReferenceCount(), 2u);
  EXPECT_EQ(child->getReferenceCount(), 2u);
  EXPECT_EQ(child->getParent(), parent);
  EXPECT_TRUE(static_cast<engine::String*>(parent->getUserObject())->isEqual("Movie Scene"));
  parent->setUserObject(nullptr);
  child->removeFromParent();
  EXPECT_EQ(name->getReferenceCount(), 1u);
  EXPECT_EQ(child->getReferenceCount(), 1u);
  EXPECT_EQ(child->getParent(), nullptr);
}

TEST_F(EngineTest, TransformAppliesAnchorScaleRotationThenPosition) {
  Node* node = Node::create();
  node->setContentSize({100, 50});
  node->setAnchorPoint({0.5f, 0.5f});
  node->setPosition(200, 300);
  // The anchor sits on the position.
  Point centre = node->nodeToParentTransform().transformPoint({50, 25});
  EXPECT_NEAR(centre.x, 200, 1e-4);
  EXPECT_NEAR(centre.y, 300, 1e-4);
  node->setScaleX(2);
  node->setScaleY(3);
  // The corner lies (50, 25) from the anchor; scaled by 2 and 3 that is (100, 75), and adding the
  // position (200, 300) gives (300, 375).
  Point corner = node->nodeToParentTransform().transformPoint({100, 50});
  EXPECT_NEAR(corner.x, 300, 1e-4);
  EXPECT_NEAR(corner.y, 375, 1e-4);
  EXPECT_EQ(node->boundingBox(), engine::Rect(100, 225, 200, 150));
  // Rotation is clockwise: +90 degrees turns the local +x axis to parent -y.
  node->setScale(1);
  node->setRotation(90);
  // This point is 50 to the right of the anchor. A quarter turn clockwise makes that 50 downwards,
  // so it lands at (200, 300 - 50).
  Point right = node->nodeToParentTransform().transformPoint({100, 25});
  EXPECT_NEAR(right.x, 200, 1e-4);
  EXPECT_NEAR(right.y, 250, 1e-4);
  // Ignoring the anchor puts the origin at the position; rotation still turns about the anchor.
  node->setRotation(0);
  node->ignoreAnchorPointForPosition(true);
  // With the anchor honoured, the origin would be at (200 - 50, 300 - 25) = (150, 275).
  Point origin = node->nodeToParentTransform().transformPoint({0, 0});
  EXPECT_NEAR(origin.x, 200, 1e-4);
  EXPECT_NEAR(origin.y, 300, 1e-4);
}

TEST_F(EngineTest, WorldTransformChainsTheParents) {
  Node* parent = Node::create();
  Node* child = Node::create();
  parent->addChild(child);
  parent->setPosition(10, 20);
  parent->setScale(2);
  child->setPosition(5, 5);
  // The child's position makes (1, 0) into (6, 5) in the parent; the parent doubles it to (12, 10)
  // and moves it to (22, 30).
  Point p = child->nodeToWorldTransform().transformPoint({1, 0});
  EXPECT_NEAR(p.x, 10 + 2 * 6, 1e-4);
  EXPECT_NEAR(p.y, 20 + 2 * 5, 1e-4);
}

TEST_F(EngineTest, ScaleOfUnequalAxesAsserts) {
  Node* node = Node::create();
  node->setScaleX(2);
  EXPECT_EQ(node->getScale(), 2.0f);
  EXPECT_TRUE(logged("Assert failed"));
}

TEST_F(EngineTest, ChildrenAddedToARunningNodeEnterAtOnce) {
  director()->runWithScene(engine::Scene::create());
  frames(1);
  auto* late = RecordingNode::create(&journal, "late");
  // The inner child is attached before its parent joins the running scene, so a single addChild
  // enters both. Children come first in the journal because the recording node calls its base,
  // which tells the children, before writing its own entry.
  late->addChild(RecordingNode::create(&journal, "inner"));
  director()->getRunningScene()->addChild(late);
  EXPECT_TRUE(late->isRunning());
  EXPECT_EQ(journal, (Journal{"inner:enter", "late:enter", "inner:enterDone", "late:enterDone"}));
}

// Removal with cleanup drops actions and scheduled callbacks; without, they survive (paused
// while detached) and resume when the node enters again.
TEST_F(EngineTest, RemovalWithAndWithoutCleanup) {
  director()->runWithScene(engine::Scene::create());
  frames(1);
  Node* scene = director()->getRunningScene();

  auto* kept = RecordingNode::create(&journal, "kept");
  auto* dropped = RecordingNode::create(&journal, "dropped");
  for (auto* node : {kept, dropped}) {
    scene->addChild(node);
    node->scheduleUpdate();
    // 60 points in one second is one point per frame at the default step of 1/60, so x and the
    // update count should rise together.
    node->runAction(engine::MoveBy::create(1, {60, 0}));
  }
  frames(6);
  journal.clear();
  // Without this reference the scene's would be the last, and removing the node would destroy it
  // before it could be added again.
  kept->retain();
  scene->removeChild(kept, false);
  scene->removeChild(dropped, true);  // last reference: the node goes now
  EXPECT_EQ(journal, (Journal{"kept:exitStart", "kept:exit", "dropped:exitStart", "dropped:exit",
                              "dropped:cleanup"}));
  EXPECT_EQ(kept->numberOfRunningActions(), 1u);
  EXPECT_TRUE(director()->getScheduler()->isTargetPaused(kept));
  frames(6);
  EXPECT_EQ(kept->updates, 6);
  EXPECT_NEAR(kept->getPositionX(), 6, 1e-3);
  scene->addChild(kept);
  // Must follow addChild: by then the scene holds its own reference, so giving this one up does
  // not free the node.
  kept->release();
  frames(6);
  // Six frames before removal and six after the return; the six spent detached add nothing to
  // updates or to x.
  EXPECT_EQ(kept->updates, 12);
  EXPECT_NEAR(kept->getPositionX(), 12, 1e-3);
}

// A node whose exit callback takes itself out of its parent (a common "close" pattern).
struct SelfRemoving : Node {
  static SelfRemoving* create() {
    auto* node = new SelfRemoving();
    node->autorelease();
    return node;
  }
  // Runs while the parent is already removing this node, so removeFromParent calls back into a
  // removal in progress.
  void onExit() override {
    Node::onExit();
    removeFromParent();
  }
};

TEST_F(EngineTest, AChildMayRemoveItselfWhileItIsBeingRemoved) {
  director()->runWithScene(engine::Scene::create());
  frames(1);
  Node* scene = director()->getRunningScene();
  scene->addChild(SelfRemoving::create());
  scene->addChild(SelfRemoving::create());
  scene->addChild(Node::create());
  scene->removeChild(scene->getChildren()[0]);
  EXPECT_EQ(scene->getChildrenCount(), 2u);
  // One self-removing child and one plain one are left, so the child list is asked to change while
  // the parent is still emptying it.
  scene->removeAllChildren();
  EXPECT_EQ(scene->getChildrenCount(), 0u);
}

// Appends its letter to a shared string when drawn, which turns drawing order into text, and keeps
// the matrix it was given.
struct Drawn : Node {
  static Drawn* create(std::string* order, char name) {
    auto* node = new Drawn();
    node->order_ = order;
    node->name_ = name;
    node->autorelease();
    return node;
  }
  void draw(const engine::Mat4& world) override {
    *order_ += name_;
    lastWorld = world;
  }
  std::string* order_ = nullptr;
  char name_ = '?';
  engine::Mat4 lastWorld;
};

TEST_F(EngineTest, VisitDrawsNegativeZBelowTheParentAndSkipsInvisibleSubtrees) {
  std::string order;
  Drawn* root = Drawn::create(&order, 'r');
  Drawn* hidden = Drawn::create(&order, 'h');
  hidden->addChild(Drawn::create(&order, 'x'));
  hidden->setVisible(false);
  Drawn* front = Drawn::create(&order, 'f');
  root->addChild(front, 1);
  root->addChild(Drawn::create(&order, 'b'), -1);
  root->addChild(hidden, 0);
  root->addChild(Drawn::create(&order, 'z'), 0);
  root->setPosition(10, 0);
  front->setPosition(0, 5);
  root->visit(engine::Mat4::identity());
  // b has z -1 and comes before its parent r; z at 0 and f at 1 follow, although f was added
  // first. Neither h nor x appears: x is visible itself but sits under a hidden parent.
  EXPECT_EQ(order, "brzf");
  Point p = front->lastWorld.transformPoint({0, 0});
  EXPECT_EQ(p, Point(10, 5));
}

// Static storage lets the script hooks, which are lambdas without captures, reach these vectors.
// The contents outlive a test, so the test clears them before use.
struct EventLog {
  static std::vector<std::string> events;
  static std::vector<int> released;
};
std::vector<std::string> EventLog::events;
std::vector<int> EventLog::released;

TEST_F(EngineTest, ScriptHandlerHearsNodeEventsAndIsReleasedWhenReplacedOrDestroyed) {
  EventLog::events.clear();
  EventLog::released.clear();
  Node::setScriptHooks(
      [](Node*, int handler, const char* event) {
        EventLog::events.push_back(std::to_string(handler) + event);
      },
      [](int handler) { EventLog::released.push_back(handler); });
  director()->runWithScene(engine::Scene::create());
  frames(1);
  Node* node = Node::create();
  node->setScriptHandler(7);
  director()->getRunningScene()->addChild(node);
  node->removeFromParent();
  EXPECT_EQ(EventLog::events,
            (std::vector<std::string>{"7enter", "7enterTransitionFinish", "7exitTransitionStart",
                                      "7exit", "7cleanup"}));
  Node* other = Node::create();
  other->retain();
  other->setScriptHandler(8);
  other->setScriptHandler(9);
  // Setting 9 releases 8 immediately, while the node itself is still alive.
  EXPECT_EQ(EventLog::released, (std::vector<int>{8}));
  other->release();
  engine::AutoreleasePool::instance().clear();  // both nodes go, oldest first
  EXPECT_EQ(EventLog::released, (std::vector<int>{8, 7, 9}));
  // The hooks belong to the class, not to one node, so they would stay set for later tests. They
  // are removed only after the pool is cleared, because handlers 7 and 9 are reported through them
  // as the nodes die.
  Node::setScriptHooks(nullptr, nullptr);
}

struct Listener : Node {
  static Listener* create(int* heard) {
    auto* node = new Listener();
    node->heard_ = heard;
    node->autorelease();
    return node;
  }
  void onNotice(engine::Ref*) { ++*heard_; }
  int* heard_ = nullptr;
};

TEST_F(EngineTest, ADestroyedNodeIsNeverCalledByTheNotificationCentre) {
  int heard = 0;
  Listener* listener = Listener::create(&heard);
  auto* center = engine::NotificationCenter::getInstance();
  center->addObserver(listener, callfuncO_selector(Listener::onNotice), "APP_ENTER_BACKGROUND");
  center->postNotification("APP_ENTER_BACKGROUND");
  engine::AutoreleasePool::instance().clear();  // the listener goes without removing itself
  center->postNotification("APP_ENTER_BACKGROUND");
  EXPECT_EQ(heard, 1);
  // The fixture's TearDown destroys the director but not this centre, so the test does it.
  engine::NotificationCenter::destroyInstance();
}

// A layer that always fails to initialise: Layer::init() runs first, then the && false turns its
// result into failure. On that path create() drops the creation reference itself and never puts
// the layer in the pool, so the destructor runs before create() returns.
struct FailingLayer : engine::Layer {
  static FailingLayer* create(int* deaths) {
    auto* layer = new FailingLayer();
    layer->deaths_ = deaths;
    if (layer->init()) {
      layer->autorelease();
      return layer;
    }
    layer->release();
    return nullptr;
  }
  bool init() override { return Layer::init() && false; }
  ~FailingLayer() override { ++*deaths_; }
  int* deaths_ = nullptr;
};

TEST_F(EngineTest, CreatePatternDeletesWhatFailsToInitAndAutoreleasesTheRest) {
  int deaths = 0;
  EXPECT_EQ(FailingLayer::create(&deaths), nullptr);
  EXPECT_EQ(deaths, 1);
  director()->setFrameSize(720, 1280);
  director()->setDesignResolutionSize(640, 1110, engine::ResolutionPolicy::FIXED_WIDTH);
  engine::Layer* layer = engine::Layer::create();
  EXPECT_TRUE(engine::AutoreleasePool::instance().contains(layer));
  // Fixed width scales by 720 / 640 = 1.125, so the visible height is 1280 / 1.125 = 1137.8,
  // expected here as 1138 and not the design height of 1110.
  EXPECT_EQ(layer->getContentSize(), engine::Size(640, 1138));
}

}  // namespace
