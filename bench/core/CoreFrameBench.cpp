// Cost of one headless frame of the engine core: scheduler dispatch, actions, scene visit.
#include <benchmark/benchmark.h>

#include "engine/actions/IntervalActions.h"
#include "engine/actions/Sequence.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/core/Scheduler.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

namespace {

struct Ticker : engine::Node {
  static Ticker* create() {
    auto* node = new Ticker();
    node->autorelease();
    return node;
  }
  void update(float dt) override { total += dt; }
  void tick(float dt) { total += dt; }
  float total = 0;
};

// `nodes` children of one running scene, each with a per-frame update, a selector and a
// repeating move; one frame per iteration.
void BM_Frame(benchmark::State& state) {
  auto previous = engine::silenceLog();
  engine::Director* director = engine::Director::getInstance();
  engine::Scene* scene = engine::Scene::create();
  director->runWithScene(scene);
  director->mainLoop(0);
  for (int i = 0; i < state.range(0); ++i) {
    Ticker* node = Ticker::create();
    scene->addChild(node, i % 7);
    node->scheduleUpdate();
    node->schedule(schedule_selector(Ticker::tick), 0);
    node->runAction(engine::RepeatForever::create(engine::Sequence::create(
        {engine::MoveBy::create(1, {10, 0}), engine::MoveBy::create(1, {-10, 0})})));
  }
  director->mainLoop(0);
  for (auto _ : state) director->mainLoop(1.0f / 60);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  engine::Director::destroyInstance();
  engine::AutoreleasePool::instance().clear();
  engine::setLogSink(previous);
}
BENCHMARK(BM_Frame)->Arg(100)->Arg(1000)->Arg(5000);

}  // namespace

BENCHMARK_MAIN();
