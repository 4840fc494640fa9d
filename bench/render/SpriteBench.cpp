// 1000 sprites sharing one texture drawn into a 640x1110 headless view: frames per second and
// GL draw calls per frame (sprites with one texture and blend function batch into one call).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/graphics/GpuDraw.h"
#include "engine/render/GLView.h"
#include "engine/render/Image.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"

namespace {

// Builds the whole scene before timing starts, then has each iteration drive one director frame
// and add up the draw calls the view reports for it. The totals become per-frame and per-second
// counters once the loop ends.
void BM_ThousandSpritesOneTexture(benchmark::State& state) {
  engine::LogSink old = engine::silenceLog();
  engine::GLView::Options options;
  options.width = 640;
  options.height = 1110;
  auto view = engine::GLView::create(options);
  if (!view) {
    state.SkipWithError("no headless GL context");
    return;
  }
  engine::Director* director = engine::Director::getInstance();
  director->setFrameSize(640, 1110);
  director->setDesignResolutionSize(640, 1110, engine::ResolutionPolicy::SHOW_ALL);
  // The director gets a bare pointer while `view` keeps ownership, so the view has to outlive the
  // director's use of it.
  director->setFrameRenderer(view.get());

  std::string pixels(32 * 32 * 4, '\x80');
  engine::Image image;
  image.initWithRawData(reinterpret_cast<const unsigned char*>(pixels.data()), 32, 32, true);
  engine::Texture2D* texture = engine::TextureCache::getInstance()->addImage(&image, "bench");
  engine::Scene* scene = engine::Scene::create();
  const auto count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; ++i) {
    engine::Sprite* sprite = engine::Sprite::createWithTexture(texture);
    // The multipliers scatter the sprites and the modulo keeps them inside the view: sprite 21
    // lands at x = 777 - 640 = 137, y = 1113 - 1110 = 3.
    sprite->setPosition(static_cast<float>((i * 37) % 640), static_cast<float>((i * 53) % 1110));
    sprite->setRotation(static_cast<float>(i % 360));
    scene->addChild(sprite);
  }
  director->runWithScene(scene);
  // One untimed frame, so the cost of the scene's first frame stays out of the measurement.
  director->mainLoop(1.0f / 60);

  uint64_t drawCalls = 0;
  for (auto _ : state) {
    director->mainLoop(1.0f / 60);
    engine::graphics::finishCommands();  // count the GPU's work in the frame time
    drawCalls += view->lastFrameStats().drawCalls;
  }
  // A rate counter is divided by elapsed time: 500 iterations in 2 s give 250.
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["draw_calls_per_frame"] =
      static_cast<double>(drawCalls) / static_cast<double>(state.iterations());
  // The view goes last, after the director that points to it and the texture cache.
  engine::Director::destroyInstance();
  engine::TextureCache::destroyInstance();
  engine::AutoreleasePool::instance().clear();
  view.reset();
  engine::setLogSink(old);
}
// The argument is the sprite count read through `state.range(0)`; real time also covers waiting
// for the GPU, which CPU time could miss.
BENCHMARK(BM_ThousandSpritesOneTexture)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
