// Tracked pushes: typed references that die with their engine object.
#include "ScriptTestSupport.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "engine/script/TrackedObjects.h"

namespace {

using engine::script::TrackedObjects;

TEST_F(ScriptTest, NodeFreedByTheAutoreleasePoolGivesTheSelfFailure) {
  run("n = Node:create() n:setTag(5) savedId = n:getObjectId()");
  // A cast reference is tracked as well.
  run("scene = Scene:create() scene:setTag(6) asNode = tolua.cast(scene, 'Node')");
  EXPECT_EQ(eval("n:getTag()"), "5");
  EXPECT_EQ(eval("tolua.type(asNode) .. asNode:getTag()"), "Node6");
  // Nothing retained them: the end of the frame frees them.
  engine::AutoreleasePool::instance().clear();
  EXPECT_EQ(errorOf("n:getTag()"), "invalid 'self' in function 'getTag'");
  EXPECT_EQ(errorOf("asNode:getTag()"), "invalid 'self' in function 'getTag'");
  EXPECT_EQ(eval("tolua.cast(asNode, 'Scene')"), "nil");
  EXPECT_EQ(errorOf("n:setPosition(1, 2)"), "invalid 'self' in function 'setPosition'");
  // Passed on, the dead reference arrives as a null object (refused by the node, no crash).
  run("parent = Node:create() parent:retain() parent:addChild(n)");
  EXPECT_EQ(eval("parent:getChildrenCount()"), "0");
  EXPECT_TRUE(logContains("Assert failed")) << logText();
  run("parent:release()");
}

TEST_F(ScriptTest, ScriptsGiveBackOnlyTheReferencesTheyTook) {
  run("parent = Node:create() child = Node:create() parent:addChild(child) parent:retain()");
  // The child's references belong to the pool and its parent: the script may not drop them.
  EXPECT_EQ(errorOf("child:release()"),
            "release: native error: no reference retained by this script is left to release");
  EXPECT_EQ(
      errorOf("child:autorelease()"),
      "autorelease: native error: no reference retained by this script is left to autorelease");
  run("child:retain() child:retain() child:release() child:autorelease()");
  EXPECT_NE(errorOf("child:release()"), "");
  engine::AutoreleasePool::instance().clear();
  EXPECT_EQ(eval("child:getParent() ~= nil"), "true") << "the child lives on in its parent";
  EXPECT_EQ(eval("child:getReferenceCount()"), "1");
  run("parent:release()");
  // Another state's retain is not this one's to give back.
  engine::Node* node = engine::Node::create();
  node->retain();
  engine::LuaEngine other;
  other.pushObject(node, nullptr);
  lua_setglobal(other.getLuaState(), "n");
  ASSERT_EQ(other.runString("n:retain()"), 0);
  engine_->pushObject(node, nullptr);
  lua_setglobal(L, "n");
  EXPECT_NE(errorOf("n:release()"), "");
  ASSERT_EQ(other.runString("n:release()"), 0);
  node->release();
}

TEST_F(ScriptTest, TrackedPushRecordsIdAndTypeAndReusesTheReference) {
  engine::Node* node = engine::Node::create();
  node->retain();
  engine_->pushObject(node, nullptr);
  lua_setglobal(L, "a");
  engine_->pushObject(node, nullptr);
  lua_setglobal(L, "b");
  EXPECT_EQ(eval("rawequal(a, b)"), "true");
  EXPECT_EQ(eval("tolua.type(a)"), "Node");
  EXPECT_TRUE(TrackedObjects::isTracked(node));
  EXPECT_TRUE(node->isScriptTracked());
  const size_t live = TrackedObjects::liveReferences();
  node->release();
  engine::AutoreleasePool::instance().clear();
  EXPECT_EQ(TrackedObjects::liveReferences(), live - 1) << "the one reference of both values";
  EXPECT_EQ(errorOf("a:getTag()"), "invalid 'self' in function 'getTag'");
  EXPECT_EQ(errorOf("b:getTag()"), "invalid 'self' in function 'getTag'");
}

TEST_F(ScriptTest, ObjectsArePushedUnderTheirDynamicType) {
  run("s = Scene:create() c = Node:create() s:addChild(c)");
  EXPECT_EQ(eval("tolua.type(c:getParent())"), "Scene");
  EXPECT_EQ(eval("rawequal(c:getParent(), s)"), "true");
  // A Scene reached as Node* still finds Node's functions.
  EXPECT_EQ(eval("c:getParent():getChildrenCount()"), "1");
}

TEST_F(ScriptTest, NewObjectAtAFreedAddressGetsAFreshReference) {
  // Free a node, then make nodes until the allocator hands its address back (or 64 were made):
  // in every case the old reference stays dead and each new object gets its own.
  run("old = Node:create()");
  lua_getglobal(L, "old");
  void* oldAddress = *static_cast<void**>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  engine::AutoreleasePool::instance().clear();
  engine::Node* reused = nullptr;
  std::vector<engine::Node*> keep;
  for (int i = 0; i < 64 && !reused; ++i) {
    engine::Node* n = engine::Node::create();
    n->retain();
    keep.push_back(n);
    if (static_cast<void*>(static_cast<engine::Ref*>(n)) == oldAddress) reused = n;
  }
  engine::Node* fresh = reused ? reused : keep.back();
  RecordProperty("address_reused", reused ? "yes" : "no");
  fresh->setTag(77);
  engine_->pushObject(fresh, nullptr);
  lua_setglobal(L, "fresh");
  EXPECT_EQ(eval("rawequal(old, fresh)"), "false");
  EXPECT_EQ(eval("fresh:getTag()"), "77");
  EXPECT_EQ(errorOf("old:getTag()"), "invalid 'self' in function 'getTag'");
  for (auto* n : keep) n->release();
}

TEST_F(ScriptTest, ClosingAStateForgetsItsReferences) {
  engine::Node* node = engine::Node::create();
  node->retain();
  {
    engine::LuaEngine other;
    other.pushObject(node, "Node");
    lua_setglobal(other.getLuaState(), "n");
  }
  EXPECT_FALSE(TrackedObjects::isTracked(node));
  node->release();  // its death must not reach the closed state
}

}  // namespace

TEST_F(ScriptTest, APushWhoseAllocationFinalizesAnOldValueOfTheObjectKeepsItsReferencesWhole) {
  // The collector runs finalizers from inside any allocation, so the push that makes a new value
  // for an object can finalize (and unlink) that object's previous value meanwhile. A node pushed
  // and dropped over and over between allocations of varied sizes, at several collector speeds,
  // meets that moment many times; every reference must still be accounted for afterwards, and
  // the node's death must clear the one a script keeps.
  engine::Node* node = engine::Node::create();
  node->retain();
  const size_t live = TrackedObjects::liveReferences();
  const int pause = lua_gc(L, LUA_GCSETPAUSE, 0);
  const int stepmul = lua_gc(L, LUA_GCSETSTEPMUL, 200);
  for (int speed : {50, 100, 200, 400, 1000, 4000}) {
    lua_gc(L, LUA_GCSETSTEPMUL, speed);
    for (int i = 0; i < 20000; ++i) {
      engine_->pushObject(node, nullptr);
      lua_pop(L, 1);
      lua_createtable(L, i % 7, i % 5);  // garbage, so the collector moves on between pushes
      lua_pop(L, 1);
    }
  }
  lua_gc(L, LUA_GCSETPAUSE, pause);
  lua_gc(L, LUA_GCSETSTEPMUL, stepmul);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(TrackedObjects::liveReferences(), live) << "every dropped value was unlinked";
  engine_->pushObject(node, nullptr);
  lua_setglobal(L, "kept");
  node->release();
  engine::AutoreleasePool::instance().clear();
  EXPECT_EQ(TrackedObjects::liveReferences(), live) << "the node's death cleared its reference";
  EXPECT_EQ(errorOf("kept:getTag()"), "invalid 'self' in function 'getTag'");
}
