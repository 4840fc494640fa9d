// Tests who is offered a touch or the back key, who keeps a finger, and what survives removal.
#include <functional>

#include "SceneTestSupport.h"
#include "engine/scene/InputRouter.h"
#include "engine/scene/Node.h"

namespace {

using engine::InputRouter;
using engine::Node;
using engine::Point;
using engine::Size;
using engine::Touch;

// Writes "name:phase id x,y" into the journal; takes a finger when `takes` says so (by default
// when it lands on the node). Hooks run inside the calls, to change the scene meanwhile.
class JournalListener : public engine::TouchListener {
 public:
  static JournalListener* create(Journal* journal, const std::string& name) {
    auto* listener = new JournalListener();
    listener->journal_ = journal;
    listener->name_ = name;
    listener->autorelease();
    return listener;
  }
  bool onTouchBegan(Node* node, const Touch& touch) override {
    note("began", touch);
    if (onBegan) onBegan(node);
    return takes ? takes(node, touch) : node->containsWorldPoint(touch.location);
  }
  void onTouchMoved(Node* node, const Touch& touch) override {
    note("moved", touch);
    if (onMoved) onMoved(node);
  }
  void onTouchEnded(Node*, const Touch& touch) override { note("ended", touch); }
  void onTouchCancelled(Node*, const Touch& touch) override { note("cancelled", touch); }

  std::function<bool(Node*, const Touch&)> takes;
  std::function<void(Node*)> onBegan, onMoved;

 private:
  void note(const char* phase, const Touch& t) {
    journal_->push_back(name_ + ":" + phase + " " + std::to_string(t.id) + " " +
                        std::to_string(static_cast<int>(t.location.x)) + "," +
                        std::to_string(static_cast<int>(t.location.y)));
  }
  Journal* journal_ = nullptr;
  std::string name_;
};

class BackListener : public engine::BackKeyListener {
 public:
  BackListener(Journal* journal, std::string name, bool handles)
      : journal_(journal), name_(std::move(name)), handles_(handles) {
    autorelease();
  }
  bool onBackKey(Node*) override {
    journal_->push_back(name_ + ":back");
    return handles_;
  }

 private:
  Journal* journal_;
  std::string name_;
  bool handles_;
};

// Counts destructions, to see when a node is really freed.
class CountedNode : public Node {
 public:
  static CountedNode* create(int* destroyed) {
    auto* node = new CountedNode();
    node->destroyed_ = destroyed;
    node->autorelease();
    return node;
  }
  ~CountedNode() override { ++*destroyed_; }

 private:
  int* destroyed_ = nullptr;
};

class InputRouterTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    director()->setFrameSize(640, 1110);
    director()->setDesignResolutionSize(640, 1110, engine::ResolutionPolicy::SHOW_ALL);
    scene = engine::Scene::create();
    director()->runWithScene(scene);
    frames(1);
  }
  // A node of 100 x 100 at (x, y) (bottom left), listening, under `parent`.
  JournalListener* addBox(Node* parent, const std::string& name, float x, float y, int z = 0,
                          Node* node = nullptr) {
    if (!node) node = Node::create();
    node->setContentSize(Size(100, 100));
    node->setPosition(x, y);
    parent->addChild(node, z);
    JournalListener* listener = JournalListener::create(&journal, name);
    node->setTouchListener(listener);
    return listener;
  }
  InputRouter& router() { return InputRouter::shared(); }

  engine::Scene* scene = nullptr;
};

TEST_F(InputRouterTest, TheTopmostNodeInDrawingOrderThatTakesAFingerKeepsIt) {
  // Drawing order, bottom first: back (z -1 child of parent), parent, child (z 0), sibling
  // (added later, same z). All overlap at (50, 50).
  Node* parent = Node::create();
  addBox(scene, "parent", 0, 0, 0, parent);
  addBox(parent, "back", 0, 0, -1);
  JournalListener* child = addBox(parent, "child", 0, 0, 0);
  JournalListener* sibling = addBox(scene, "sibling", 0, 0, 0);
  sibling->takes = [](Node*, const Touch&) { return false; };  // sees it, declines
  child->takes = [](Node*, const Touch&) { return true; };

  router().touchBegan(1, Point(50, 50));
  router().touchMoved(1, Point(60, 70));
  router().touchEnded(1, Point(61, 71));
  router().touchMoved(1, Point(0, 0));  // after its end: nobody
  EXPECT_EQ(journal, (Journal{"sibling:began 1 50,50", "child:began 1 50,50", "child:moved 1 60,70",
                              "child:ended 1 61,71"}));
  EXPECT_EQ(router().heldTouchCount(), 0u);
}

TEST_F(InputRouterTest, HiddenAndDetachedNodesAreNotOffered) {
  Node* hiddenParent = Node::create();
  scene->addChild(hiddenParent, 5);
  addBox(hiddenParent, "hidden-child", 0, 0);
  hiddenParent->setVisible(false);
  addBox(Node::create(), "detached", 0, 0);  // a parent that is in no scene
  addBox(scene, "shown", 0, 0, 0);
  router().touchBegan(2, Point(10, 10));
  EXPECT_EQ(journal, (Journal{"shown:began 2 10,10"}));
}

TEST_F(InputRouterTest, FingersAreIndependent) {
  addBox(scene, "left", 0, 0);
  addBox(scene, "right", 200, 0);
  Node* rightNode = scene->getChildren().back();
  router().touchBegan(7, Point(10, 10));
  router().touchBegan(8, Point(210, 10));
  rightNode->setVisible(false);  // hidden while held: it still hears its finger out
  router().touchMoved(8, Point(220, 20));
  router().touchMoved(7, Point(20, 20));
  router().touchEnded(7, Point(30, 30));
  router().touchMoved(8, Point(230, 30));  // still held after the other ended
  router().touchEnded(8, Point(240, 40));
  router().touchBegan(9, Point(500, 500));  // on no node: nobody takes it
  router().touchEnded(9, Point(500, 500));
  // Every shown listener is offered each new finger (topmost first) and takes only its own.
  EXPECT_EQ(journal,
            (Journal{"right:began 7 10,10", "left:began 7 10,10", "right:began 8 210,10",
                     "right:moved 8 220,20", "left:moved 7 20,20", "left:ended 7 30,30",
                     "right:moved 8 230,30", "right:ended 8 240,40", "left:began 9 500,500"}));
}

TEST_F(InputRouterTest, CancellingReachesEveryHolderOnceAtItsLastLocation) {
  addBox(scene, "a", 0, 0);
  addBox(scene, "b", 200, 0);
  router().touchBegan(1, Point(10, 10));
  router().touchBegan(2, Point(210, 10));
  router().touchMoved(2, Point(250, 60));
  journal.clear();
  router().cancelAllTouches();
  router().touchEnded(1, Point(10, 10));  // the host's late end of a cancelled finger
  EXPECT_EQ(journal, (Journal{"b:cancelled 2 250,60", "a:cancelled 1 10,10"}));
  EXPECT_EQ(router().heldTouchCount(), 0u);
}

TEST_F(InputRouterTest, ABeganForAHeldIdCancelsTheOldTouchFirst) {
  addBox(scene, "a", 0, 0);
  addBox(scene, "b", 200, 0);
  router().touchBegan(1, Point(10, 10));
  router().touchBegan(1, Point(210, 10));  // the host lost the end of the first
  router().touchEnded(1, Point(220, 10));
  EXPECT_EQ(journal, (Journal{"b:began 1 10,10", "a:began 1 10,10", "a:cancelled 1 210,10",
                              "b:began 1 210,10", "b:ended 1 220,10"}));
}

TEST_F(InputRouterTest, TooManyFingersAreIgnoredWithOneLogLine) {
  JournalListener* all = addBox(scene, "all", 0, 0);
  all->takes = [](Node*, const Touch&) { return true; };
  for (int id = 0; id < static_cast<int>(InputRouter::kMaxTouches) + 5; ++id) {
    router().touchBegan(id, Point(1, 1));
  }
  EXPECT_EQ(router().heldTouchCount(), InputRouter::kMaxTouches);
  EXPECT_EQ(journal.size(), InputRouter::kMaxTouches);
  int lines = 0;
  for (const auto& line : logLines) lines += line.find("fingers at once") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

TEST_F(InputRouterTest, ListenersRemovedDuringDispatchAreSkippedAndStayAlive) {
  Node* lower = Node::create();
  addBox(scene, "lower", 0, 0, 0, lower);
  addBox(scene, "bottom", 0, 0, -1);
  Node* upper = Node::create();
  JournalListener* top = addBox(scene, "upper", 0, 0, 1, upper);
  // The top node declines, and meanwhile silences the next candidate: the one under both gets
  // the finger.
  top->onBegan = [lower](Node*) { lower->setTouchListener(nullptr); };
  top->takes = [](Node*, const Touch&) { return false; };
  router().touchBegan(1, Point(5, 5));
  EXPECT_EQ(router().touchOwner(1) != nullptr, true);
  EXPECT_EQ(journal, (Journal{"upper:began 1 5,5", "bottom:began 1 5,5"}));

  // A holder that drops its own listener in the middle of its call: the call finishes on a live
  // listener (ASan would catch a freed one) and the finger goes quiet.
  journal.clear();
  top->onBegan = nullptr;
  top->takes = [](Node*, const Touch&) { return true; };
  top->onMoved = [](Node* self) { self->setTouchListener(nullptr); };
  top->retain();
  router().touchBegan(2, Point(5, 5));
  top->release();  // only the node holds it now
  router().touchMoved(2, Point(6, 6));
  router().touchEnded(2, Point(7, 7));
  EXPECT_EQ(journal, (Journal{"upper:began 2 5,5", "upper:moved 2 6,6"}));
  EXPECT_EQ(router().touchOwner(2), nullptr);
}

TEST_F(InputRouterTest, ANodeRemovedWhileTouchedIsFreedAndHearsNoMore) {
  int destroyed = 0;
  CountedNode* node = CountedNode::create(&destroyed);
  JournalListener* listener = addBox(scene, "gone", 0, 0, 0, node);
  listener->onMoved = [](Node* self) { self->removeFromParent(); };
  router().touchBegan(3, Point(5, 5));
  router().touchMoved(3, Point(6, 6));  // removes itself from inside its own call
  frames(1);                            // the autorelease pool drains
  EXPECT_EQ(destroyed, 1);
  router().touchMoved(3, Point(7, 7));
  router().touchEnded(3, Point(8, 8));
  EXPECT_EQ(journal, (Journal{"gone:began 3 5,5", "gone:moved 3 6,6"}));

  // Removed between events, by someone else; and a scene replaced under a held finger.
  CountedNode* other = CountedNode::create(&destroyed);
  addBox(scene, "other", 0, 0, 0, other);
  router().touchBegan(4, Point(5, 5));
  other->removeFromParent();
  frames(1);
  EXPECT_EQ(destroyed, 2);
  router().touchEnded(4, Point(5, 5));
  CountedNode* third = CountedNode::create(&destroyed);
  addBox(scene, "third", 0, 0, 0, third);
  router().touchBegan(5, Point(5, 5));
  director()->replaceScene(engine::Scene::create());
  frames(2);
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(router().heldTouchCount(), 0u);
  EXPECT_EQ(journal.back(), "third:began 5 5,5");
}

TEST_F(InputRouterTest, BackKeyGoesTopmostFirstUntilOneHandlesIt) {
  Node* bottom = Node::create();
  Node* middle = Node::create();
  Node* top = Node::create();
  scene->addChild(bottom);
  scene->addChild(middle);
  scene->addChild(top);
  EXPECT_FALSE(router().backKey());  // nobody listens
  bottom->setBackKeyListener(new BackListener(&journal, "bottom", true));
  middle->setBackKeyListener(new BackListener(&journal, "middle", true));
  top->setBackKeyListener(new BackListener(&journal, "top", false));
  EXPECT_TRUE(router().backKey());
  EXPECT_EQ(journal, (Journal{"top:back", "middle:back"}));
  journal.clear();
  middle->removeFromParent();
  top->setVisible(false);
  EXPECT_TRUE(router().backKey());
  EXPECT_EQ(journal, (Journal{"bottom:back"}));
}

TEST_F(InputRouterTest, HitTestsFollowTheWorldTransform) {
  // A 100 x 50 child, anchored in its middle and turned 90 degrees clockwise, inside a parent
  // moved by (100, 0) and scaled by 2; the world figures are worked out by hand.
  Node* parent = Node::create();
  parent->setPosition(100, 0);
  parent->setScale(2);
  scene->addChild(parent);
  Node* child = Node::create();
  child->setContentSize(Size(100, 50));
  child->setAnchorPoint(Point(0.5f, 0.5f));
  child->setPosition(100, 150);
  child->setRotation(90);
  parent->addChild(child);
  // World centre: parent maps (100, 150) to (100 + 200, 300) = (300, 300). Turned 90 degrees
  // clockwise and doubled, the 100 x 50 box is 100 wide (x 250..350) and 200 tall (y 200..400).
  const engine::Rect box = child->worldBoundingBox();
  EXPECT_NEAR(box.getMinX(), 250, 1e-3);
  EXPECT_NEAR(box.getMaxX(), 350, 1e-3);
  EXPECT_NEAR(box.getMinY(), 200, 1e-3);
  EXPECT_NEAR(box.getMaxY(), 400, 1e-3);
  struct Case {
    Point world;
    bool inside;
  } cases[] = {{{300, 300}, true},  {{251, 399}, true},  {{249, 300}, false},
               {{300, 401}, false}, {{351, 200}, false}, {{349, 201}, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(child->containsWorldPoint(c.world), c.inside) << c.world.x << "," << c.world.y;
  }
  // Clockwise: the child's top left corner (0, 50) lands at the world's top right (350, 400).
  const Point local = child->convertToNodeSpace(Point(350, 400));
  EXPECT_NEAR(local.x, 0, 1e-3);
  EXPECT_NEAR(local.y, 50, 1e-3);
  child->setScale(0);
  EXPECT_FALSE(child->containsWorldPoint(Point(300, 300)));
}

}  // namespace
