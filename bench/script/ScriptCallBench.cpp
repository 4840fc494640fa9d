// Cost of script calls: a bound method returning a number (node:getTag()) against a bare
// lua_CFunction returning a number reached the same way (the floor), the same bound method on a
// derived object against the bare function on it (tolua's lookup walks one more class table),
// and handler calls from the native side.
//
// Each iteration of the Lua benchmarks runs kCalls calls inside one Lua loop; items/s is calls.
// Compare "ns per call" = 1e9 / items_per_second between BoundMethod and BareFunction.
#include <benchmark/benchmark.h>

#include <lua.hpp>
#include <string>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "engine/script/LuaEngine.h"

namespace {

constexpr int kCalls = 1000;

int bareTag(lua_State* L) {
  lua_pushnumber(L, 42);
  return 1;
}

struct Fixture {
  Fixture() {
    saved = engine::silenceLog();
    engine = engine::LuaEngine::defaultEngine();
    L = engine->getLuaState();
    node = engine::Node::create();
    node->retain();
    node->setTag(42);
    scene = engine::Scene::create();
    scene->retain();
    scene->setTag(42);
    engine->pushObject(node, nullptr);
    lua_setglobal(L, "node");
    engine->pushObject(scene, nullptr);
    lua_setglobal(L, "scene");
    // The floor: a plain C function found through the same class table lookup.
    // (rawset: the class tables' own __newindex recurses for a class with bases.)
    luaL_getmetatable(L, "Node");
    lua_pushliteral(L, "bareTag");
    lua_pushcfunction(L, bareTag);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    engine->runString(
        "function loopBound(n) local t = 0 for i = 1, n do t = node:getTag() end return t end\n"
        "function loopBare(n) local t = 0 for i = 1, n do t = node:bareTag() end return t end\n"
        "function loopDerived(n) local t = 0 for i = 1, n do t = scene:getTag() end return t end\n"
        "function loopBareDerived(n) local t = 0 for i = 1, n do t = scene:bareTag() end return t "
        "end\n"
        "function loopEmpty(n) local t = 0 for i = 1, n do t = i end return t end\n"
        "function handler(s) return 1 end\n");
    lua_getglobal(L, "handler");
    handlerId = engine->storeHandler(-1);
    lua_pop(L, 1);
  }
  ~Fixture() {
    node->release();
    scene->release();
    engine::AutoreleasePool::instance().clear();
    engine::Director::destroyInstance();
    engine::LuaEngine::destroyDefaultEngine();
    engine::setLogSink(saved);
  }
  void loop(const char* function) {
    lua_getglobal(L, function);
    lua_pushinteger(L, kCalls);
    lua_call(L, 1, 1);
    lua_pop(L, 1);
  }

  engine::LogSink saved;
  engine::LuaEngine* engine;
  lua_State* L;
  engine::Node* node;
  engine::Scene* scene;
  int handlerId = 0;
};

void runLoop(benchmark::State& state, const char* function) {
  Fixture f;
  for (auto _ : state) f.loop(function);
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_BoundMethod(benchmark::State& state) { runLoop(state, "loopBound"); }
void BM_BareFunction(benchmark::State& state) { runLoop(state, "loopBare"); }
void BM_BoundMethodOnDerived(benchmark::State& state) { runLoop(state, "loopDerived"); }
void BM_BareFunctionOnDerived(benchmark::State& state) { runLoop(state, "loopBareDerived"); }
void BM_EmptyLoop(benchmark::State& state) { runLoop(state, "loopEmpty"); }

void BM_HandlerCallNoArgument(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) benchmark::DoNotOptimize(f.engine->executeFunctionByHandler(f.handlerId, 0));
  state.SetItemsProcessed(state.iterations());
}

void BM_HandlerCallOneString(benchmark::State& state) {
  Fixture f;
  const std::string text = "APP_ENTER_BACKGROUND";
  for (auto _ : state) {
    f.engine->pushString(text);
    benchmark::DoNotOptimize(f.engine->executeFunctionByHandler(f.handlerId, 1));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BoundMethod);
BENCHMARK(BM_BareFunction);
BENCHMARK(BM_BoundMethodOnDerived);
BENCHMARK(BM_BareFunctionOnDerived);
BENCHMARK(BM_EmptyLoop);
BENCHMARK(BM_HandlerCallNoArgument);
BENCHMARK(BM_HandlerCallOneString);

}  // namespace

BENCHMARK_MAIN();
