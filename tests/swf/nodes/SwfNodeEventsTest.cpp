// Frame listeners, script frame handlers and the end-of-movie event of CCSWFNode.
#include "engine/scene/Scene.h"
#include "tests/swf/nodes/SwfNodeTestSupport.h"

using swf_node_test::NodeSceneTest;
using swf_node_test::Recorder;

namespace {

// Adds a counting listener target to the scene, captured log and script engine of NodeSceneTest. A
// test registers listeners or script handlers on a node, enters it with runScene() and steps it
// with frames(), then reads what fired from recorder_->senders, calls() and lines_. runScene(node)
// already gives the movie its first update, on frame 0, so frames(n) after it ends on frame n of a
// movie that is long enough.
class SwfNodeEventsTest : public NodeSceneTest {
 protected:
  void SetUp() override {
    NodeSceneTest::SetUp();
    recorder_ = new Recorder();
  }
  void TearDown() override {
    // Gives back the reference that came with `new` in SetUp.
    recorder_->release();
    NodeSceneTest::TearDown();
  }
  engine::SEL_MenuHandler onFrame() { return menu_selector(Recorder::onFrame); }
  // A repeating node of the hero movie and a script global `name` calling `function` with the
  // node as its upvalue.
  CCSWFNode* heroWithScriptFunction(const char* name, lua_CFunction function) {
    CCSWFNode* node = load("hero");
    node->setRepeat(true);
    lua_State* L = lua_->getLuaState();
    // Light userdata is a bare pointer that holds no reference, so the script function may only
    // run while the node is alive.
    lua_pushlightuserdata(L, node);
    // The closure takes the pointer off the stack as its upvalue 1, where reregister and
    // updateNode look for it.
    lua_pushcclosure(L, function, 1);
    // Pops the closure, which leaves the Lua stack as it was. Handler code passed as `extra` calls
    // the function by this global name.
    lua_setglobal(L, name);
    return node;
  }

  Recorder* recorder_ = nullptr;
};

TEST_F(SwfNodeEventsTest, AListenerAtFrameZeroFiresOnTheFirstUpdateAfterEntering) {
  engine::Scene* scene = runScene();
  CCSWFNode* node = load("hero");
  node->setRepeat(true);
  node->addFrameListener(0, recorder_, onFrame());
  // The node has no parent during the next two frames, so the test holds a reference until
  // addChild has taken the node over.
  node->retain();
  frames(2);  // not in a scene: no update
  EXPECT_TRUE(recorder_->senders.empty());
  scene->addChild(node);
  node->release();
  frames(1);
  ASSERT_EQ(1u, recorder_->senders.size());
  EXPECT_EQ(node, recorder_->senders[0]);
  EXPECT_TRUE(logged("开始第0帧的事件"));
  EXPECT_FALSE(node->hasFrameListener(0));
  // The hero movie has ten frames, so 30 updates from frame 0 come back to it three times.
  frames(30);  // the movie wraps round frame 0 again: the listener fired once
  EXPECT_EQ(1u, recorder_->senders.size());
}

TEST_F(SwfNodeEventsTest, AReplacedListenerIsDroppedAndOnlyTheNewOneFires) {
  CCSWFNode* node = load("hero");
  Recorder* other = new Recorder();
  node->addFrameListener(2, recorder_, onFrame());
  // Drops the lines of loading and of the first registration, so that the count below covers the
  // replacement only.
  lines_.clear();
  node->addFrameListener(2, other, menu_selector(Recorder::onFrame));
  EXPECT_EQ(1u, countLines("已经有事件，删除原有事件"));
  runScene(node);
  // Four updates after frame 0 take the movie past frame 2, where either listener would have
  // fired.
  frames(4);
  EXPECT_TRUE(recorder_->senders.empty());
  EXPECT_EQ(1u, other->senders.size());
  other->release();
}

// Registering turns -1 into the last frame, 9 of the hero's ten, while unRegHandler takes the
// number as it is given.
TEST_F(SwfNodeEventsTest, MinusOneMeansTheLastFrameWhenStored) {
  CCSWFNode* node = load("hero");
  int h = handler("h");
  lines_.clear();
  node->regLuaHandler(-1, h);
  // This line carries the frame as the caller gave it; the deletion line below carries the frame
  // it was turned into.
  EXPECT_TRUE(logged("在-1帧，新增事件" + std::to_string(h)));
  EXPECT_TRUE(logged("删除9帧事件")) << "registering drops what the frame held";
  EXPECT_EQ(h, node->scriptHandlerAt(9));

  lines_.clear();
  node->unRegHandler(-1);
  EXPECT_TRUE(logged("删除-1帧事件"));
  // Nothing is stored under -1 itself, so the handler on frame 9 outlives the call. Only
  // unRegHandler(9) removes it, after which scriptHandlerAt gives 0, the value for no handler.
  EXPECT_EQ(h, node->scriptHandlerAt(9));
  node->unRegHandler(9);
  EXPECT_EQ(0, node->scriptHandlerAt(9));

  node->addFrameListener(-1, recorder_, onFrame());
  EXPECT_TRUE(node->hasFrameListener(9));
}

// Lua: reregister(frame, id) registers handler id for frame on the node in upvalue 1.
int reregister(lua_State* L) {
  auto* node = static_cast<CCSWFNode*>(lua_touserdata(L, lua_upvalueindex(1)));
  // Lua passes both arguments as numbers, hence the casts to a frame and a handler id.
  node->regLuaHandler(static_cast<int>(lua_tonumber(L, 1)), static_cast<int>(lua_tonumber(L, 2)));
  return 0;
}

// The node takes a handler away from its frame when it fires, and whatever that handler stores for
// the same frame goes too.
TEST_F(SwfNodeEventsTest, ScriptHandlersGetCCSWFNodeOnceAndLoseWhatTheyRegisterForTheirFrame) {
  CCSWFNode* node = heroWithScriptFunction("reregister", reregister);
  // Stored first because its id is spliced into the Lua source of the "again" handler below.
  int late = handler("late");
  node->regLuaHandler(1, handler("plain"));
  node->regLuaHandler(2, handler("again", "; reregister(2, " + std::to_string(late) + ")"));
  runScene(node);
  EXPECT_TRUE(calls().empty()) << "frame 0 has no handler";
  frames(1);  // frame 1
  EXPECT_EQ((std::vector<std::string>{"plain:CCSWFNode"}), calls());
  EXPECT_TRUE(logged("开始第1帧的LUA事件"));
  EXPECT_EQ(0, node->scriptHandlerAt(1));
  frames(1);  // frame 2: the handler registers `late` for frame 2, and loses it at once
  EXPECT_EQ((std::vector<std::string>{"plain:CCSWFNode", "again:CCSWFNode"}), calls());
  EXPECT_EQ(0, node->scriptHandlerAt(2));
  // Twenty updates are two full rounds of the ten frames, so frames 1 and 2 both come up twice
  // more.
  frames(20);
  EXPECT_EQ(2u, calls().size()) << "handlers fire once";
  lua_->pushString("x");
  // Calls by id with the one argument just pushed. Were `late` still in the registry, it would
  // append a third entry to `calls`.
  lua_->executeFunctionByHandler(late, 1);
  EXPECT_EQ(2u, calls().size()) << "the lost handler was removed from the registry";
}

// Lua: updateNode() runs the per-frame update of the node in upvalue 1, as a script may.
int updateNode(lua_State* L) {
  // Re-enters the node's update while that same node is still dispatching the handler that called
  // this.
  static_cast<CCSWFNode*>(lua_touserdata(L, lua_upvalueindex(1)))->update(0);
  return 0;
}

// If the handler were still in place when the nested update runs, it would call itself again
// without end. One entry in `calls` shows that the inner update found nothing to fire on frame 1.
TEST_F(SwfNodeEventsTest, AHandlerThatUpdatesItsOwnNodeFiresOnce) {
  CCSWFNode* node = heroWithScriptFunction("updateNode", updateNode);
  int h = handler("self", "; updateNode()");
  node->regLuaHandler(1, h);
  runScene(node);
  frames(2);
  EXPECT_EQ((std::vector<std::string>{"self:CCSWFNode"}), calls());
  EXPECT_EQ(0, node->scriptHandlerAt(1));
  EXPECT_FALSE(logged("C stack overflow"));
  lua_->pushString("x");
  lua_->executeFunctionByHandler(h, 1);
  EXPECT_EQ(1u, calls().size()) << "the fired handler was removed from the registry";
}

// Plays a movie for a set number of updates per case, then checks whether the script handler got
// "battle", whether the node stopped and whether it is still in the scene.
TEST_F(SwfNodeEventsTest, EndOfMovieEvents) {
  struct Case {
    const char* name;
    const char* movie;
    bool repeat;
    bool playOnce;
    // Counts the update made by runScene, so the five-frame movie reaches its end with frames(4)
    // and is one short of it with frames(3).
    int frames;
    bool battle;
    bool stopped;
    bool inParent;
  };
  const Case cases[] = {
      {"one frame, no repeat", "one", false, false, 1, true, true, true},
      {"five frames, no repeat", "five", false, false, 5, true, true, true},
      {"five frames, no repeat, not yet", "five", false, false, 4, false, false, true},
      {"repeat", "five", true, false, 40, false, false, true},
      {"play once", "five", false, true, 5, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script engine serves all the cases, so a "node:battle" left from the case before would
    // be found again.
    lua_->runString("calls = {}");
    CCSWFNode* node = load(c.movie);
    node->setRepeat(c.repeat);
    if (c.playOnce) node->playOnce();
    node->addFrameListener(0, recorder_, onFrame());
    node->setScriptHandler(handler("node"));
    // playOnce takes the node out of its parent at the end, and the node is still queried after
    // that.
    node->retain();
    engine::Scene* scene = runScene(node);
    frames(c.frames - 1);
    EXPECT_EQ(1u, recorder_->senders.size());
    recorder_->senders.clear();
    std::vector<std::string> got = calls();
    // Searched for rather than compared with the whole list, so other events sent to the handler
    // do not matter.
    bool battle = std::find(got.begin(), got.end(), "node:battle") != got.end();
    EXPECT_EQ(c.battle, battle);
    EXPECT_EQ(c.stopped, !node->Runing());
    EXPECT_EQ(c.inParent, node->getParent() == scene);
    node->release();
  }
}

// The label "gongji" stands on frame 4. An unknown label logs an assert line, yet the listener is
// still stored, on the last frame.
TEST_F(SwfNodeEventsTest, LabelListenersUseTheLabelsFrameOrTheLastOne) {
  CCSWFNode* node = load("hero");
  node->addLabelListener("gongji", recorder_, onFrame());
  EXPECT_TRUE(node->hasFrameListener(4));
  lines_.clear();
  node->addLabelListener("nowhere", recorder_, onFrame());
  EXPECT_TRUE(node->hasFrameListener(9));
  EXPECT_TRUE(logged("Assert failed: 动画出错啦！！！！！！！！根本就没有这么个label"));
}

// Covers both kinds of registration: the counts on the node drop to zero, and the script handler's
// id no longer leads to a function.
TEST_F(SwfNodeEventsTest, RemoveListenersDropsEverythingAndReleasesTheHandlers) {
  CCSWFNode* node = load("hero");
  int h1 = handler("a"), h2 = handler("b");
  node->regLuaHandler(1, h1);
  node->regLuaHandler(5, h2);
  node->addFrameListener(2, recorder_, onFrame());
  lines_.clear();
  node->removeListeners();
  EXPECT_TRUE(logged("移除所有的事件监听(包括lua)"));
  EXPECT_EQ(0u, node->frameListenerCount());
  EXPECT_EQ(0u, node->scriptHandlerCount());
  lines_.clear();
  lua_->pushString("x");
  lua_->executeFunctionByHandler(h1, 1);  // gone from the registry: logged, not called
  EXPECT_TRUE(calls().empty());
}

TEST_F(SwfNodeEventsTest, ANullTargetIsReportedAndNeverCalled) {
  CCSWFNode* node = load("hero");
  lines_.clear();
  node->addFrameListener(0, nullptr, onFrame());
  EXPECT_TRUE(logged("Assert failed: swf action should not be NULL"));
  EXPECT_FALSE(node->hasFrameListener(0));
  // Takes the movie through frame 0, where a stored null target would have been called.
  runScene(node);
  frames(2);
}

// Removes the node from its parent (dropping its last reference) from inside its dispatch.
class Remover : public engine::Ref {
 public:
  void onFrame(engine::Ref* sender) {
    auto* node = static_cast<CCSWFNode*>(sender);
    // Must come before the removal below, which may end the node's life. It also drops the script
    // handler waiting on the same frame.
    node->removeListeners();
    node->removeFromParentAndCleanup(true);
  }
};

// Frame 1 holds both a listener and a script handler. The listener runs first and removes both the
// handlers and the node, so the dispatch has to cope with losing them midway.
TEST_F(SwfNodeEventsTest, ACallbackMayRemoveTheNodeFromItsParentDuringDispatch) {
  CCSWFNode* node = load("hero");
  auto* remover = new Remover();
  node->addFrameListener(1, remover, menu_selector(Remover::onFrame));
  node->regLuaHandler(1, handler("h"));
  engine::Scene* scene = runScene(node);
  lines_.clear();
  frames(1);
  EXPECT_EQ(0u, scene->getChildrenCount());
  EXPECT_TRUE(calls().empty()) << "the callback dropped the handler before it could run";
  // The deletion is looked for two frames later, so it need not happen inside the callback itself.
  frames(2);
  EXPECT_TRUE(logged("CCSWFNode delete .... " + swf_node_test::movie("hero")));
  remover->release();
}

}  // namespace
