// LuaEngine: chunks, files, search path, handler ids and calls, node events, the stack.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "ScriptTestSupport.h"
#include "engine/base/Ref.h"
#include "engine/core/FileUtils.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "engine/script/ScriptHandlers.h"

namespace {

// Exercises the script engine from C++: running chunks and files, module search paths, storing Lua
// functions as handlers and calling them by id. The usual path is to define a function with run,
// turn it into an id with storeGlobal, push arguments onto the engine's stack and call it with
// their count; the call consumes the arguments, so many cases end by checking that the stack is
// empty. Ids come from one counter shared by the states of the process, so cases compare against
// lastId() and not fixed numbers. Later cases close a state while native objects still hold its
// handlers.
class Probe : public engine::Ref {
 public:
  static Probe* create() {
    auto* p = new Probe();
    p->autorelease();
    return p;
  }
};

// Stores the global function `name` as a handler and returns its id.
int storeGlobal(engine::LuaEngine* e, const char* name) {
  lua_State* L = e->getLuaState();
  lua_getglobal(L, name);
  // storeHandler reads the function at the given index but leaves it on the stack, so it has to be
  // popped afterwards.
  int id = e->storeHandler(-1);
  lua_pop(L, 1);
  return id;
}

// Checked in a fresh process (the "threadsafe" death-test style runs the case again in a new
// one), so the store below is that process's first whatever ran before in this one.
TEST_F(ScriptTest, FirstHandlerIdOfTheProcessIsOne) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // _Exit ends the child at once, without running destructors or exit handlers, so the exit code
  // depends on the two ids alone. They are printed as well, so a mismatch shows its numbers.
  EXPECT_EXIT(
      {
        const int before = engine::script::ScriptHandlers::lastId();
        engine_->runString("function f() end");
        const int id = storeGlobal(engine_, "f");
        std::fprintf(stderr, "ids: before %d, first %d\n", before, id);
        std::_Exit(before == 0 && id == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "ids: before 0, first 1");
}

TEST_F(ScriptTest, HandlerIdsCountUpAndAreNeverReused) {
  run("function f() end");
  int start = engine::script::ScriptHandlers::lastId();
  int first = storeGlobal(engine_, "f");
  // From start the ids run +1 and +2, then +3 although +2 was just removed, +4 in a second Lua
  // state, and +5 back in the first.
  EXPECT_EQ(first, start + 1);
  int second = storeGlobal(engine_, "f");
  EXPECT_EQ(second, start + 2);
  engine_->removeScriptHandler(second);
  int third = storeGlobal(engine_, "f");
  EXPECT_EQ(third, start + 3);
  // A new state continues the same counter.
  engine::LuaEngine other;
  lua_State* L2 = other.getLuaState();
  luaL_dostring(L2, "function g() end");
  lua_getglobal(L2, "g");
  EXPECT_EQ(other.storeHandler(-1), start + 4);
  lua_pop(L2, 1);
  EXPECT_EQ(engine::script::ScriptHandlers::lastId(), start + 4);
  // A value that is not a function is not stored and uses no id.
  lua_pushinteger(L, 5);
  // 0 means that nothing was stored. The following store gets start + 5, which shows the refusal
  // took no id.
  EXPECT_EQ(engine_->storeHandler(-1), 0);
  lua_pop(L, 1);
  EXPECT_EQ(storeGlobal(engine_, "f"), start + 5);
}

TEST_F(ScriptTest, HandlerReceivesEachArgumentKind) {
  // select('#', ...) counts the arguments passed, nils included, so got.n would expose an extra
  // argument that #got might hide. The fixed result 7 shows that the return value gets back to
  // C++.
  run("got = nil function h(...) got = {n = select('#', ...), ...} return 7 end");
  int id = storeGlobal(engine_, "h");

  EXPECT_EQ(engine_->executeFunctionByHandler(id, 0), 7);
  EXPECT_EQ(eval("got.n"), "0");

  // Arguments are pushed first and the call is then told how many there are; the remaining blocks
  // repeat this with other kinds of value.
  engine_->pushString("hello");
  engine_->executeFunctionByHandler(id, 1);
  EXPECT_EQ(eval("got.n .. ':' .. got[1]"), "1:hello");

  engine_->pushNumber(2.5);
  engine_->executeFunctionByHandler(id, 1);
  EXPECT_EQ(eval("type(got[1]) .. got[1]"), "number2.5");

  engine_->pushTableOfStrings({"a", "b", "c"});
  engine_->executeFunctionByHandler(id, 1);
  EXPECT_EQ(eval("#got[1] .. table.concat(got[1], ',')"), "3a,b,c");

  EXPECT_EQ(engine_->executeFunctionWithString(id, "one"), 7);
  EXPECT_EQ(eval("got.n .. got[1]"), "1one");
  engine_->executeFunctionWithTableOfStrings(id, {});
  EXPECT_EQ(eval("type(got[1]) .. #got[1]"), "table0");
  // Without a count the handler is called with no arguments.
  engine_->executeFunctionByHandler(id);
  EXPECT_EQ(eval("got.n"), "0");

  Probe* p = Probe::create();
  // Probe has no script class here, so it is pushed as its base "Ref", whose getObjectId the
  // script can call.
  engine_->pushObject(p, "Ref");
  engine_->executeFunctionByHandler(id, 1);
  EXPECT_EQ(eval("got[1]:getObjectId()"), std::to_string(p->getObjectId()));
  EXPECT_EQ(engine_->stackSize(), 0);
}

TEST_F(ScriptTest, UnknownAndRemovedIdsLogAndDoNothing) {
  run("calls = 0 function h() calls = calls + 1 end");
  int id = storeGlobal(engine_, "h");
  engine_->removeScriptHandler(id);
  // A removed id, zero, a negative number and an id not yet handed out. The last holds as long as
  // the process has stored fewer than 9999 handlers.
  for (int bad : {id, 0, -3, 9999}) {
    // Cleared on each pass, so that the log line found below belongs to this id and not to the one
    // before.
    logLines_.clear();
    engine_->pushString("dropped");
    EXPECT_EQ(engine_->executeFunctionByHandler(bad, 1), 0);
    EXPECT_TRUE(logContains("does not reference a Lua function")) << bad;
    EXPECT_EQ(engine_->stackSize(), 0) << "arguments of a failed call are dropped";
  }
  EXPECT_EQ(eval("calls"), "0");
  engine_->removeScriptHandler(12345);  // ignored
}

TEST_F(ScriptTest, ErrorInHandlerIsLoggedWithTracebackAndNextCallRuns) {
  // n counts the calls: the first fails inside inner(), the second returns n, which is 2.
  run("n = 0\nfunction inner() error('boom') end\nfunction h() n = n + 1 if n == 1 then inner() "
      "end return n end");
  int id = storeGlobal(engine_, "h");
  EXPECT_EQ(engine_->executeFunctionByHandler(id, 0), 0);
  EXPECT_TRUE(logContains("boom")) << logText();
  EXPECT_TRUE(logContains("stack traceback")) << logText();
  // Finding the inner function's name shows that the traceback was taken at the point of the
  // error, before the Lua stack unwound.
  EXPECT_TRUE(logContains("inner")) << logText();
  EXPECT_EQ(engine_->stackSize(), 0);
  // The next "frame" calls it again and it works.
  EXPECT_EQ(engine_->executeFunctionByHandler(id, 0), 2);
}

// true and false become 1 and 0, and numbers lose their fraction. Text, NaN, a missing result and
// a number too large for int give 0; a number argument of a bound function would stop at the int
// limit instead.
TEST_F(ScriptTest, HandlerResultConversion) {
  const struct {
    const char* body;
    int expected;
  } cases[] = {
      {"return true", 1}, {"return false", 0}, {"return 42.9", 42}, {"return -3", -3},
      {"return 'x'", 0},  {"return 1e300", 0}, {"return 0/0", 0},   {"", 0},
  };
  for (const auto& c : cases) {
    run(std::string("function r() ") + c.body + " end");
    int id = storeGlobal(engine_, "r");
    EXPECT_EQ(engine_->executeFunctionByHandler(id, 0), c.expected) << c.body;
  }
}

TEST_F(ScriptTest, RunStringReportsCompileAndRuntimeErrors) {
  EXPECT_EQ(engine_->runString("x = 1"), 0);
  EXPECT_EQ(engine_->runString("x = = 1"), 1);
  EXPECT_TRUE(logContains("[LUA ERROR]"));
  // Emptied so that the runtime error has to log its own line; the compile error above has already
  // filled the log.
  logLines_.clear();
  EXPECT_EQ(engine_->runString("error('runtime failure')"), 1);
  EXPECT_TRUE(logContains("runtime failure"));
  EXPECT_EQ(engine_->stackSize(), 0);
}

TEST_F(ScriptTest, RunFileRunsAndReportsMissingFiles) {
  std::string path = std::string(GAME_BINARY_DIR) + "/script_runfile_test.lua";
  {
    // The inner block closes the stream, which puts the text on disk before runFile opens it.
    std::ofstream out(path);
    out << "fromFile = 'yes'\n";
  }
  EXPECT_EQ(engine_->runFile(path), 0);
  EXPECT_EQ(global("fromFile"), "yes");
  // Relative names go through the search paths; errors name the file.
  engine::FileUtils::getInstance()->addSearchPath(GAME_BINARY_DIR, true);
  // The temporary stream closes at the end of this statement, so the new content is complete for
  // the next line. It replaces the first script.
  std::ofstream(path) << "fromSearch = 'found'\nerror('late failure')\n";
  EXPECT_EQ(engine_->runFile("script_runfile_test.lua"), 1);
  EXPECT_EQ(global("fromSearch"), "found");
  EXPECT_TRUE(logContains("script_runfile_test.lua:2: late failure")) << logText();
  // Discards the search path added above along with the instance, so it does not carry over into
  // later cases.
  engine::FileUtils::destroyInstance();
  std::remove(path.c_str());
  EXPECT_EQ(engine_->runFile(path), 1);
  EXPECT_TRUE(logContains(path));
}

TEST_F(ScriptTest, SearchPathsAreAppendedInOrderAndUsedByRequire) {
  std::string base = global("package.path");
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "path");
  // Copied into a std::string before the pop, since Lua guarantees the pointer only while the
  // value is on the stack.
  std::string before = lua_tostring(L, -1);
  lua_pop(L, 2);

  std::string dirA = std::string(GAME_BINARY_DIR) + "/script_path_a";
  std::string dirB = std::string(GAME_BINARY_DIR) + "/script_path_b";
  engine_->addSearchPath(dirA);
  engine_->addSearchPath(dirB);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "path");
  std::string after = lua_tostring(L, -1);
  lua_pop(L, 2);
  std::string expectedTail = dirA + "/?.lua;" + dirB + "/?.lua";
  // Stops the case if the path is too short, because the unsigned subtraction below would wrap
  // around.
  ASSERT_GE(after.size(), expectedTail.size());
  EXPECT_EQ(after.substr(after.size() - expectedTail.size()), expectedTail);
  EXPECT_EQ(after.substr(0, before.size()), before) << "existing entries stay in front";

  // The first directory wins for a module present in both.
  std::system(("mkdir -p " + dirA + " " + dirB).c_str());
  std::ofstream(dirA + "/pathmod.lua") << "return 'A'\n";
  std::ofstream(dirB + "/pathmod.lua") << "return 'B'\n";
  std::ofstream(dirB + "/onlyb.lua") << "return 'onlyB'\n";
  // pathmod exists in both folders and is taken from dirA, which was added first; onlyb is missing
  // there, so the search goes on to dirB.
  EXPECT_EQ(eval("require('pathmod')"), "A");
  EXPECT_EQ(eval("require('onlyb')"), "onlyB");
}

TEST_F(ScriptTest, StatePathsIgnoreTheEnvironment) {
  setenv("LUA_PATH", "/nonexistent/?.lua", 1);
  setenv("LUA_CPATH", "/nonexistent/?.so", 1);
  // Built after setenv, because Lua reads these variables when a state opens its package library.
  engine::LuaEngine fresh;
  lua_State* L2 = fresh.getLuaState();
  luaL_dostring(L2, "p = package.path c = package.cpath");
  lua_getglobal(L2, "p");
  EXPECT_EQ(std::string(lua_tostring(L2, -1)).find("nonexistent"), std::string::npos);
  lua_getglobal(L2, "c");
  EXPECT_STREQ(lua_tostring(L2, -1), "");
  lua_pop(L2, 2);
  // The environment belongs to the whole process, so the variables are removed again for whatever
  // runs next.
  unsetenv("LUA_PATH");
  unsetenv("LUA_CPATH");
}

TEST_F(ScriptTest, NodeEventGoesToTheNodesOwnHandlerUntilItDies) {
  run("events = {} function onEvent(e) events[#events + 1] = e end");
  engine::Node* node = engine::Node::create();
  // Keeps the node past the clearing of the pool further down, so that the case itself decides
  // when it dies.
  node->retain();
  int id = storeGlobal(engine_, "onEvent");
  node->setScriptHandler(id);
  EXPECT_EQ(engine_->executeNodeEvent(node, "enter"), 0);
  engine_->executeNodeEvent(node, "exit");
  EXPECT_EQ(eval("table.concat(events, ',')"), "enter,exit");

  // Replacing the handler removes the old one.
  int id2 = storeGlobal(engine_, "onEvent");
  node->setScriptHandler(id2);
  EXPECT_FALSE(engine::script::ScriptHandlers::contains(L, id));

  // The handler goes away with its node.
  engine::AutoreleasePool::instance().clear();
  // The pool has just dropped the reference from create(), so this release is the last one and
  // destroys the node, which must take its handler along.
  node->release();
  EXPECT_FALSE(engine::script::ScriptHandlers::contains(L, id2));

  engine::Node* none = engine::Node::create();
  // A node without a handler and a null node are both accepted and give 0.
  EXPECT_EQ(engine_->executeNodeEvent(none, "enter"), 0);
  EXPECT_EQ(engine_->executeNodeEvent(nullptr, "enter"), 0);
}

TEST_F(ScriptTest, OpeningTheBindingsAgainKeepsClassesAndObjectsWorking) {
  // Made before the bindings are opened a second time, to show that an existing object still finds
  // its functions. The retain is balanced by the release at the end.
  run("n = Node:create() n:setTag(8) n:retain()");
  engine::openEngineBindings(L);
  EXPECT_EQ(eval("n:getTag()"), "8");
  EXPECT_EQ(eval("tolua.type(Scene:create())"), "Scene");
  EXPECT_NE(errorOf("n:setTag('x')").find("argument #2 is 'string'; 'number' expected."),
            std::string::npos);
  run("n:release()");
}

// A second engine attaches a delayed call, a scheduled function and a node handler to the running
// scene, then closes at the end of the inner block. The ten steps of 0.1 s that follow pass the
// 0.2 s delay, so the call comes due with no engine behind it.
TEST_F(ScriptTest, NativeCallbacksThatOutliveTheirEngineDoNothing) {
  engine::Scene* scene = engine::Scene::create();
  engine::Director::getInstance()->runWithScene(scene);
  {
    engine::LuaEngine other;
    lua_State* S = other.getLuaState();
    other.pushObject(scene, nullptr);
    lua_setglobal(S, "scene");
    ASSERT_EQ(other.runString(R"(
      local n = Node:create() scene:addChild(n)
      n:runAction(Sequence:create(DelayTime:create(0.2), CallFunc:create(function() fired = true end)))
      Director:getInstance():getScheduler():scheduleScriptFunc(function() ticks = (ticks or 0) + 1 end, 0, false)
      n:registerScriptHandler(function(e) end)
    )"),
              0);
  }
  // The action, the scheduled function and the node handler now belong to no live engine.
  for (int i = 0; i < 10; ++i) engine::Director::getInstance()->mainLoop(0.1f);
  // Taking down the director lets go of the scene too, so the leftover callbacks are also tested
  // on their way out. The fixture's own engine must see none of it.
  engine::Director::destroyInstance();
  EXPECT_EQ(engine_->stackSize(), 0);
}

TEST_F(ScriptTest, ClosingAStateDropsItsNotificationObservers) {
  engine::NotificationCenter* center = engine::NotificationCenter::getInstance();
  // One observer has no target and one is tied to a node, so closing the state has to drop both
  // forms.
  run(R"(
    keep = Node:create()
    NotificationCenter:getInstance():registerScriptObserver(nil, function() end, "CLOSE_TEST")
    NotificationCenter:getInstance():registerScriptObserver(keep, function() end, "CLOSE_TEST")
  )");
  EXPECT_EQ(center->observerCount("CLOSE_TEST"), 2u);
  engine::LuaEngine::destroyDefaultEngine();  // what a script reload does
  EXPECT_EQ(center->observerCount("CLOSE_TEST"), 0u);
  // The old engine is gone, so engine_ and L are pointed at a new one before the fixture uses them
  // again.
  engine_ = engine::LuaEngine::defaultEngine();  // for TearDown
  L = engine_->getLuaState();
}

TEST_F(ScriptTest, DefaultAndActiveEngine) {
  EXPECT_EQ(engine::LuaEngine::defaultEngine(), engine_);
  EXPECT_EQ(engine::LuaEngine::activeEngine(), engine_);
  engine_->pushString("a");
  engine_->pushNumber(1);
  EXPECT_EQ(engine_->stackSize(), 2);
  // clean() drops whatever is on the stack, here two values that no call has consumed.
  engine_->clean();
  EXPECT_EQ(engine_->stackSize(), 0);
}

}  // namespace
