// CCSWFNode in a running scene on a headless 640x1110 view: frames per second of 50 looping
// demo movies (fighters and battle effects) advanced and drawn by the director, and the heap
// one loaded node takes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "CCGameSWF/CCSWFNode.h"
#include "bench/support/MainThreadAllocations.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/graphics/GpuDraw.h"
#include "engine/render/GLView.h"
#include "engine/render/Image.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "swf/player/Player.h"
#include "swf/render/GlRenderer.h"

namespace {

constexpr int kWidth = 640, kHeight = 1110;
constexpr float kFrameTime = 1.0f / 60;

std::string movie(const char* name) { return std::string(BENCH_MOVIE_DIR) + "/" + name + ".swf"; }

// One headless view and running scene for the whole run: the SWF player is set up once per
// process and keeps the GL objects it made in the first view, as the game does.
class Stage {
 public:
  Stage() {
    setenv("ALSOFT_DRIVERS", "null", 0);  // the player's sound output needs no sound card
    quiet_ = engine::silenceLog();        // every node logs its creation and deletion
    engine::GLView::Options options;
    options.width = kWidth;
    options.height = kHeight;
    view_ = engine::GLView::create(options);
    if (!view_) return;
    view_->setClearColor(0, 0, 0, 1);
    director()->setFrameSize(kWidth, kHeight);
    director()->setFrameRenderer(view_.get());
    scene_ = engine::Scene::create();
    director()->runWithScene(scene_);
    director()->mainLoop(0);
  }
  ~Stage() {
    engine::Director::destroyInstance();
    engine::SpriteFrameCache::destroyInstance();
    engine::TextureCache::destroyInstance();
    engine::AutoreleasePool::instance().clear();
    view_.reset();
    engine::setLogSink(quiet_);
  }

  bool ready() const { return view_ != nullptr; }
  engine::Director* director() { return engine::Director::getInstance(); }

  // A fresh layer in the running scene; the caller removes it.
  engine::Node* addLayer() {
    engine::Node* layer = engine::Node::create();
    scene_->addChild(layer);
    return layer;
  }

  // Share of the pixels the last frame painted (not the black background).
  double paintedShare() {
    director()->mainLoop(0);
    engine::Image image;
    if (!view_->readPixels(&image)) return 0;
    long painted = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) painted += (image.pixelAt(x, y) >> 8) != 0;
    return static_cast<double>(painted) / (kWidth * kHeight);
  }

 private:
  engine::LogSink quiet_;
  std::unique_ptr<engine::GLView> view_;
  engine::Scene* scene_ = nullptr;
};

std::unique_ptr<Stage> g_stage;

Stage* stage() {
  if (!g_stage) g_stage = std::make_unique<Stage>();
  return g_stage->ready() ? g_stage.get() : nullptr;
}

// 20 fighters and 30 effects, five to a row, each in its own 128 x 111 px cell.
bool addBattleNodes(engine::Node* layer) {
  const char* names[] = {"hero_a", "battle_fire", "hero_b", "hurt", "skill_fire",
                         "hero_a", "boom",        "hero_b", "dead", "battle_fire"};
  for (int i = 0; i < 50; ++i) {
    const std::string name = names[i % 10];
    CCSWFNode* node = CCSWFNode::create(movie(name.c_str()).c_str());
    if (!node) return false;
    node->setRepeat(true);
    node->setScale(name == "skill_fire" ? 0.5f : 0.6f);
    node->setPosition(engine::Point(64.0f + (i % 5) * 128.0f, 55.0f + (i / 5) * 111.0f));
    layer->addChild(node);
  }
  return true;
}

// Advance + draw of the whole scene per iteration, finished so the rasteriser's work is in
// (Mesa's software one on a machine without a GPU). Per frame: draw calls, tessellations and
// main-thread allocations (all of them, and operator new alone: our code); painted_share tells
// the frame shows the movies.
void BM_FiftyLoopingNodes(benchmark::State& state) {
  Stage* s = stage();
  if (!s) {
    state.SkipWithError("no headless GL context");
    return;
  }
  engine::Node* layer = s->addLayer();
  if (!addBattleNodes(layer)) {
    state.SkipWithError("a bench movie did not load");
    layer->removeFromParentAndCleanup(true);
    return;
  }
  // Every frame of every movie seen twice: caches, scratch space and the driver's shader
  // variants are filled.
  for (int i = 0; i < 120; ++i) s->director()->mainLoop(kFrameTime);
  engine::graphics::finishCommands();
  auto* gl = dynamic_cast<swf::render::GlRenderer*>(swf::renderer());
  const swf::render::RenderStats before = gl ? gl->stats() : swf::render::RenderStats();
  uint64_t allocations = 0, ours = 0;
  for (auto _ : state) {
    benchalloc::start();
    s->director()->mainLoop(kFrameTime);
    const benchalloc::Counts counts = benchalloc::stop();
    allocations += counts.all;
    ours += counts.operatorNew;
    engine::graphics::finishCommands();
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  if (gl) {
    state.counters["draw_calls_per_frame"] =
        double(gl->stats().drawCalls - before.drawCalls) / frames;
    state.counters["tessellations_per_frame"] =
        double(gl->stats().tessellations - before.tessellations) / frames;
  }
  if (benchalloc::available()) {
    // The main thread's, driver included; the rasteriser's own threads are not the frame loop.
    state.counters["allocations_per_frame"] = double(allocations) / frames;
    state.counters["our_allocations_per_frame"] = double(ours) / frames;
  }
  state.counters["painted_share"] = s->paintedShare();
  layer->removeFromParentAndCleanup(true);
  s->director()->mainLoop(kFrameTime);
}
BENCHMARK(BM_FiftyLoopingNodes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Heap in use (the malloc arenas of every thread: with Mesa's software rasteriser that includes
// the GL buffers and textures).
size_t heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The same after a few frames, so what is freed a frame or two late is gone.
size_t settledHeap(Stage& s) {
  for (int i = 0; i < 5; ++i) s.director()->mainLoop(kFrameTime);
  return heapInUse();
}

// Heap per fighter over 100 nodes of one movie added to the running scene: right after loading
// (node, movie instance, timeline) and once they have been drawn (plus the player's per-node
// drawing state). A first node of the movie stays loaded throughout, so the player's one-time
// set-up and the shared movie definition are not counted. Measured once.
void BM_MemoryPerLoadedNode(benchmark::State& state) {
  constexpr int kNodes = 100;
  Stage* s = stage();
  if (!s) {
    state.SkipWithError("no headless GL context");
    return;
  }
  double loaded = 0, drawn = 0;
  for (auto _ : state) {
    engine::Node* layer = s->addLayer();
    CCSWFNode* first = CCSWFNode::create(movie("hero_b").c_str());
    if (!first) {
      state.SkipWithError("hero_b.swf did not load");
      layer->removeFromParentAndCleanup(true);
      break;
    }
    layer->addChild(first);
    const size_t before = settledHeap(*s);
    for (int i = 0; i < kNodes; ++i) {
      CCSWFNode* node = CCSWFNode::create(movie("hero_b").c_str());
      node->setRepeat(true);
      node->setPosition(engine::Point(static_cast<float>(i * 6), 500));
      layer->addChild(node);
    }
    const size_t afterLoad = heapInUse();
    const size_t afterDraw = settledHeap(*s);
    loaded = (static_cast<double>(afterLoad) - static_cast<double>(before)) / kNodes;
    drawn = (static_cast<double>(afterDraw) - static_cast<double>(before)) / kNodes;
    layer->removeFromParentAndCleanup(true);
    s->director()->mainLoop(kFrameTime);
  }
  state.counters["bytes_per_node_loaded"] = loaded;
  state.counters["bytes_per_node_drawn"] = drawn;
}
BENCHMARK(BM_MemoryPerLoadedNode)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_stage.reset();
  return 0;
}
