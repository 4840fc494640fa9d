// The engine's own bindings driven from scripts: nodes, the director, actions, the scheduler,
// notifications, files and settings.
#include <cstdlib>
#include <fstream>
#include <string>

#include "ScriptTestSupport.h"
#include "engine/core/FileUtils.h"
#include "engine/core/UserDefault.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"

namespace {

// Scripts act through run, their results come back as text through eval, and frames moves the
// engine on between the two. Scene changes, actions and scheduled functions are checked only after
// frames have run.
class EngineBindingsTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    director_ = engine::Director::getInstance();
    director_->setFrameSize(640, 1110);
  }
  // Runs frames of 1/10 s.
  void frames(int n) {
    // Each step is handed a fixed time instead of reading a clock, so the durations and counts
    // expected below don't depend on the machine's speed.
    for (int i = 0; i < n; ++i) director_->mainLoop(0.1f);
  }
  engine::Director* director_ = nullptr;
};

TEST_F(EngineBindingsTest, NodePropertiesRoundTrip) {
  run("n = Node:create()");
  const struct {
    const char* set;
    const char* get;
    const char* expected;
  } cases[] = {
      {"n:setPosition(3, 4)", "n:getPositionX() .. ',' .. n:getPositionY()", "3,4"},
      {"n:setPosition(Point:new(-1, 2.5))", "n:getPosition().x .. ',' .. n:getPosition().y",
       "-1,2.5"},
      {"n:setPositionX(9)", "n:getPositionX()", "9"},
      {"n:setScale(2)", "n:getScale()", "2"},
      {"n:setScale(2, 3)", "n:getScaleX() .. ',' .. n:getScaleY()", "2,3"},
      {"n:setRotation(45)", "n:getRotation()", "45"},
      {"n:setAnchorPoint(Point:new(0.5, 1))", "n:getAnchorPoint().x .. ',' .. n:getAnchorPoint().y",
       "0.5,1"},
      {"n:setContentSize(Size:new(10, 20))",
       "n:getContentSize().width .. 'x' .. n:getContentSize().height", "10x20"},
      {"n:setVisible(false)", "tostring(n:isVisible())", "false"},
      {"n:setOpacity(128)", "n:getOpacity()", "128"},
      {"n:setOpacity(300)", "n:getOpacity()", "255"},
      {"n:setTag(42)", "n:getTag()", "42"},
      {"n:setZOrder(-3)", "n:getZOrder()", "-3"},
  };
  // The cases share one node and run in table order, each setter followed at once by its getter.
  // The opacity case with 300 expects 255, the top of the range, and not a wrapped value such as
  // 44.
  for (const auto& c : cases) {
    run(c.set);
    EXPECT_EQ(eval(c.get), c.expected) << c.set;
  }
}

TEST_F(EngineBindingsTest, ChildrenAreAddedFoundOrderedAndRemoved) {
  run(R"(
    parent = Node:create()
    a = Node:create() b = Node:create() c = Node:create()
    parent:addChild(a, 2) parent:addChild(b) parent:addChild(c, 1, 7)
  )");
  // The second argument of addChild is the z order and the third the tag. With a at 2, b at the
  // default and c at 1, the sorted children are b, c, a, which is why b is expected first and a
  // third.
  EXPECT_EQ(eval("parent:getChildrenCount()"), "3");
  // rawequal skips metamethods, so this passes only if the engine hands back the very same Lua
  // value for a node the script already holds, not a second wrapper around it.
  EXPECT_EQ(eval("rawequal(parent:getChildByTag(7), c)"), "true");
  EXPECT_EQ(eval("parent:getChildByTag(99)"), "nil");
  EXPECT_EQ(eval("rawequal(parent:getChildren()[1], b) and rawequal(parent:getChildren()[3], a)"),
            "true");
  EXPECT_EQ(eval("rawequal(a:getParent(), parent)"), "true");
  // One child is removed by reference and the other by its tag, which leaves only b. No frame runs
  // in this test, so a can still be asked for its parent afterwards.
  run("parent:removeChild(a) parent:removeChildByTag(7)");
  EXPECT_EQ(eval("parent:getChildrenCount()"), "1");
  EXPECT_EQ(eval("a:getParent()"), "nil");
  run("b:removeFromParent()");
  EXPECT_EQ(eval("parent:getChildrenCount()"), "0");
}

TEST_F(EngineBindingsTest, SceneChangesSendNodeEventsToScriptHandlers) {
  run(R"(
    events = {}
    s1 = Scene:create()
    s1:registerScriptHandler(function(e) events[#events + 1] = '1:' .. e end)
    local layer = Layer:create()
    layer:registerScriptHandler(function(e) events[#events + 1] = 'L:' .. e end)
    s1:addChild(layer)
    Director:getInstance():runWithScene(s1)
  )");
  frames(1);
  EXPECT_EQ(eval("rawequal(Director:getInstance():getRunningScene(), s1)"), "true");
  // A node reports an event after its children have had it, cleanup excepted.
  EXPECT_EQ(eval("table.concat(events, ' ')"),
            "L:enter 1:enter L:enterTransitionFinish 1:enterTransitionFinish");
  // The list is emptied first so that it holds only what the replacement causes. The switch
  // happens in the next frame, not in the call.
  run("events = {} s2 = Scene:create() Director:getInstance():replaceScene(s2)");
  frames(1);
  EXPECT_EQ(eval("table.concat(events, ' ')"),
            "L:exitTransitionStart 1:exitTransitionStart L:exit 1:exit 1:cleanup L:cleanup");
  // s1 left the stack and the frame's pool drained: it is gone and so is its reference.
  frames(1);
  EXPECT_EQ(errorOf("s1:getTag()"), "invalid 'self' in function 'getTag'");
}

TEST_F(EngineBindingsTest, DirectorSizesAndSceneStack) {
  // The design size equals the frame size set by the fixture, so showing all of it needs no
  // scaling or borders and the visible size is the full 640x1110.
  run("d = Director:getInstance() d:setDesignResolutionSize(640, 1110, kResolutionShowAll)");
  EXPECT_EQ(eval("d:getVisibleSize().width .. 'x' .. d:getVisibleSize().height"), "640x1110");
  EXPECT_EQ(eval("d:getWinSizeInPixels().width"), "640");
  run("d:runWithScene(Scene:create())");
  frames(1);
  run("d:pushScene(Scene:create())");
  frames(1);
  EXPECT_EQ(eval("d:getSceneCount()"), "2");
  run("d:popScene()");
  frames(1);
  EXPECT_EQ(eval("d:getSceneCount()"), "1");
  run("d:endToLua()");
  frames(1);
  EXPECT_TRUE(director_->isEnded());
}

TEST_F(EngineBindingsTest, ActionsRunAndCallFuncCallsTheScript) {
  run(R"(
    d = Director:getInstance()
    scene = Scene:create() d:runWithScene(scene)
    n = Node:create() scene:addChild(n)
    calledWith = nil
    n:runAction(Sequence:create(MoveTo:create(0.5, Point:new(10, 20)), DelayTime:create(0.2),
                                CallFunc:create(function(node) calledWith = node end)))
    f = Node:create() scene:addChild(f) f:setOpacity(0)
    f:runAction(FadeIn:create(1))
    s = Node:create() scene:addChild(s)
    s:runAction(ScaleTo:create(0.2, 3, 4))
    r = Node:create() scene:addChild(r)
    r:runAction(RepeatForever:create(MoveBy:create(0.2, Point:new(1, 0))))
  )");
  frames(6);  // the first frame only enters the scene
  // Six frames cover at most 0.6 s. The move ends at 0.5 s, but the call waits for the delay as
  // well and is due at 0.7 s, so the position is final while calledWith is still nil.
  EXPECT_EQ(eval("n:getPositionX() .. ',' .. n:getPositionY()"), "10,20");
  EXPECT_EQ(eval("calledWith"), "nil");
  frames(3);
  EXPECT_EQ(eval("rawequal(calledWith, n)"), "true");
  EXPECT_EQ(eval("s:getScaleX() .. ',' .. s:getScaleY()"), "3,4");
  // At 0.9 s of a 1 s fade the opacity is about 229 of 255. The loose bound avoids depending on
  // rounding or on the exact step.
  EXPECT_EQ(eval("f:getOpacity() > 200"), "true");
  // Actions step from the frame the scene enters: nine frames of 0.1 s are 4.5 rounds of 0.2 s.
  EXPECT_EQ(eval("string.format('%.1f', r:getPositionX())"), "4.5");
  // A repeating action never finishes by itself, so it still counts as running until
  // stopAllActions removes it.
  EXPECT_EQ(eval("r:numberOfRunningActions()"), "1");
  run("r:stopAllActions()");
  EXPECT_EQ(eval("r:numberOfRunningActions()"), "0");
  EXPECT_EQ(eval("tolua.type(Sequence:create({DelayTime:create(1), DelayTime:create(2)}))"),
            "Sequence");
  // The actions may also come in one table, and the duration is the sum of the parts, 1 + 2.
  EXPECT_EQ(eval("Sequence:create({DelayTime:create(1), DelayTime:create(2)}):getDuration()"), "3");
  EXPECT_NE(errorOf("Sequence:create(DelayTime:create(1), 5)").find("'FiniteTimeAction' expected"),
            std::string::npos);
  // A nil in the middle must raise an error instead of quietly ending the list and dropping the
  // last action. The colon call passes Sequence as argument 1, so the nil in second place is
  // argument 3.
  EXPECT_NE(errorOf("Sequence:create(DelayTime:create(1), nil, DelayTime:create(1))")
                .find("argument #3 is 'nil'; 'value' expected"),
            std::string::npos);
}

TEST_F(EngineBindingsTest, ScheduledScriptFunctionsRunUntilUnscheduledAndSurviveErrors) {
  run(R"(
    calls = 0
    sched = Director:getInstance():getScheduler()
    entry = sched:scheduleScriptFunc(function(dt)
      calls = calls + 1
      if calls == 2 then error('scheduled failure') end
    end, 0, false)
  )");
  // With an interval of 0 the function runs once per frame, so three frames give three calls, the
  // second of which raises the error.
  frames(3);
  EXPECT_EQ(eval("calls"), "3") << "the error in frame 2 did not stop frame 3";
  EXPECT_TRUE(logContains("scheduled failure"));
  EXPECT_TRUE(logContains("stack traceback"));
  run("sched:unscheduleScriptEntry(entry)");
  frames(2);
  EXPECT_EQ(eval("calls"), "3");
}

TEST_F(EngineBindingsTest, ScriptUpdateOfANodeRunsWhileItIsInTheScene) {
  run(R"(
    ticks = 0 total = 0
    scene = Scene:create() Director:getInstance():runWithScene(scene)
    n = Node:create()
    n:scheduleUpdateWithPriorityLua(function(dt) ticks = ticks + 1 total = total + dt end, 0)
  )");
  // The update is registered, yet the node has no parent, so it must not tick. The node also has
  // to outlive these frames, since the script adds it to the scene afterwards.
  frames(2);
  EXPECT_EQ(eval("ticks"), "0") << "not running yet";
  run("scene:addChild(n)");
  frames(2);
  EXPECT_EQ(eval("ticks"), "2");
  // Each tick receives the frame's 0.1 s, so two add up to 0.2. Formatting to one decimal hides
  // the float error in the sum.
  EXPECT_EQ(eval("string.format('%.1f', total)"), "0.2");
  run("n:unscheduleUpdate()");
  frames(1);
  EXPECT_EQ(eval("ticks"), "2");
}

TEST_F(EngineBindingsTest, NotificationsReachScriptObservers) {
  run(R"(
    got = {}
    nc = NotificationCenter:getInstance()
    nc:registerScriptObserver(nil, function(name, obj) got[#got + 1] = name end, 'APP_ENTER_BACKGROUND')
    owner = Node:create() owner:retain()
    nc:registerScriptObserver(owner, function(name, obj) got[#got + 1] = 'owner:' .. tolua.type(obj) end,
                              'APP_ENTER_BACKGROUND')
  )");
  // Posted from C++ with a node as its object, so the second observer sees the type Node. The list
  // also shows that observers are called in the order they registered.
  engine::NotificationCenter::getInstance()->postNotification("APP_ENTER_BACKGROUND",
                                                              engine::Node::create());
  EXPECT_EQ(eval("table.concat(got, ' ')"), "APP_ENTER_BACKGROUND owner:Node");
  // Only the registration without an owner goes away, and the owner's stays. This post carries no
  // object, so the remaining observer reports nil as its type.
  run("got = {} nc:unregisterScriptObserver(nil, 'APP_ENTER_BACKGROUND') "
      "nc:postNotification('APP_ENTER_BACKGROUND')");
  EXPECT_EQ(eval("table.concat(got, ' ')"), "owner:nil");
  // Registering again for the same owner and name replaces the function.
  run(R"(got = {} nc:registerScriptObserver(owner, function() got[#got + 1] = 'new' end, 'APP_ENTER_BACKGROUND')
         nc:postNotification('APP_ENTER_BACKGROUND'))");
  EXPECT_EQ(eval("table.concat(got, ' ')"), "new");
  // Balances the retain made when the owner was created, without which the node would outlive the
  // test.
  run("owner:release()");
}

TEST_F(EngineBindingsTest, FileUtilsAndUserDefault) {
  std::string dir = std::string(GAME_BINARY_DIR) + "/script_files_test/";
  // Starting from an empty folder keeps files of an earlier run from answering the lookups below.
  ASSERT_EQ(std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // script reads it.
  std::ofstream(dir + "hello.txt") << "hi there";
  auto* files = engine::FileUtils::getInstance();
  // FileUtils is shared by the whole process, so the paths are saved here and put back once the
  // script has replaced them.
  auto savedPaths = files->getSearchPaths();
  files->setWritablePath(dir);
  run("fu = FileUtils:getInstance() fu:addSearchPath('" + dir + "', true)");
  EXPECT_EQ(eval("fu:fullPathForFilename('hello.txt')"), dir + "hello.txt");
  EXPECT_EQ(eval("fu:isFileExist('hello.txt')"), "true");
  EXPECT_EQ(eval("fu:isFileExist('missing.txt')"), "false");
  EXPECT_EQ(eval("fu:getStringFromFile('hello.txt')"), "hi there");
  EXPECT_EQ(eval("fu:getWritablePath()"), dir);
  // Passing true to addSearchPath puts the folder in front of the existing paths, and Lua lists
  // start at 1.
  EXPECT_EQ(eval("fu:getSearchPaths()[1]"), dir);
  run("fu:setSearchPaths({'a/', 'b/'})");
  EXPECT_EQ(eval("table.concat(fu:getSearchPaths(), ',')"), "a/,b/");
  files->setSearchPaths(savedPaths);

  run(R"(ud = UserDefault:getInstance() ud:setStringForKey('name', 'hero') ud:setIntegerForKey('level', 12))");
  EXPECT_EQ(eval("ud:getStringForKey('name')"), "hero");
  EXPECT_EQ(eval("ud:getStringForKey('absent', 'fallback')"), "fallback");
  EXPECT_EQ(eval("ud:getIntegerForKey('level')"), "12");
  EXPECT_EQ(eval("ud:getIntegerForKey('absent', 5)"), "5");
  // Read from C++ to show that scripts and native code share one store. The instance is then
  // destroyed so the next user gets a new one.
  EXPECT_EQ(engine::UserDefault::getInstance()->getStringForKey("name"), "hero");
  engine::UserDefault::destroyInstance();
}

TEST_F(EngineBindingsTest, ScriptsExtendEngineClassesAndObjects) {
  run(R"(
    function Node:doubledTag() return self:getTag() * 2 end
    Scene.kind = 'scene'
    s = Scene:create() s:setTag(21)
    n = Node:create() n.custom = 'per object'
  )");
  EXPECT_EQ(eval("s:doubledTag()"), "42") << "a derived class finds the new function";
  EXPECT_EQ(eval("Scene.kind"), "scene");
  EXPECT_EQ(eval("n.custom"), "per object");
  EXPECT_EQ(eval("Node:create().custom"), "nil");
  // rawget looks at Node's own table only: a field stored on the derived Scene must not leak into
  // its base class.
  EXPECT_EQ(eval("rawget(Node, 'kind')"), "nil");
}

TEST_F(EngineBindingsTest, MethodLookupSeesLaterChangesAndInstanceFieldsComeFirst) {
  run(R"(
    s = Scene:create() s:setTag(4)
    n = Node:create() n:setTag(3)
    local original = Node.getTag
    -- Replacing a function a class already has (a plain store, no metamethod runs).
    Node.getTag = function(self) return original(self) * 10 end
  )");
  // The scene's tag is 4 and the replacement multiplies by ten, reaching the original through the
  // saved local.
  EXPECT_EQ(eval("s:getTag()"), "40") << "a derived instance sees the base class's new function";
  EXPECT_EQ(eval("n:getTag()"), "30");
  run("Node.getTag = nil");
  // Once the base function is removed, the derived instance must find nothing, so a remembered
  // lookup of the old function would fail here.
  EXPECT_EQ(eval("s.getTag"), "nil");
  run("Node.getTag = Ref.getReferenceCount");
  // The node's tag is 3 but its reference count is 1, so the answer tells which function ran.
  EXPECT_EQ(eval("n:getTag()"), "1");
  // A field stored on one instance is read before the class's functions, for that instance only.
  run("other = Node:create() n.getTag = function() return 'own' end n.extra = 5");
  EXPECT_EQ(eval("n:getTag()"), "own");
  EXPECT_EQ(eval("n.extra"), "5");
  // The other node has no field of its own and still uses the class function, here the reference
  // count.
  EXPECT_EQ(eval("other:getTag()"), "1");
  EXPECT_EQ(eval("other.extra"), "nil");
  EXPECT_EQ(eval("s:getReferenceCount()"), "1") << "derived classes keep their lookups";
  // Fields given through tolua.setpeer count the same way.
  run("peer = Scene:create() tolua.setpeer(peer, {getChildrenCount = function() return 'peer' "
      "end})");
  EXPECT_EQ(eval("peer:getChildrenCount()"), "peer");
  // s is a Scene too but has no peer table, so it still reaches the native function and reports no
  // children.
  EXPECT_EQ(eval("s:getChildrenCount()"), "0");
}

TEST_F(EngineBindingsTest, ValueTypesAndStrings) {
  EXPECT_EQ(eval("Point:new(3, 4):getLength()"), "5");
  EXPECT_EQ(eval("Point:new(1, 1):equals(Point:new(1, 1))"), "true");
  EXPECT_EQ(eval("Rect:new(0, 0, 10, 10):containsPoint(Point:new(5, 5))"), "true");
  EXPECT_EQ(eval("Rect:new(1, 2, 10, 10):getMaxX()"), "11");
  run("p = Point:new(1, 2) p.x = 7");
  EXPECT_EQ(eval("p.x + p.y"), "9");
  EXPECT_EQ(eval("String:create('abc'):getCString()"), "abc");
  EXPECT_EQ(eval("String:create('abc'):length()"), "3");
  run("n = Node:create() n:setUserObject(String:create('Movie Scene'))");
  EXPECT_EQ(eval("n:getUserObject():getCString()"), "Movie Scene");
  EXPECT_EQ(eval("tolua.type(n:getUserObject())"), "String");
}

}  // namespace
