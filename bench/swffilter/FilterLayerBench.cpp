// Cost of filtered objects on a phone-sized view: 20 small squares, each under a glow and a drop
// shadow, drawn through layers over their own bounds (grown by the filters' reach) against layers
// over the whole view (what an object of unknown bounds gets). The GPU's work is included
// (glFinish each frame; Mesa's software rasteriser on a machine without a GPU).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/SwfBenchScene.h"
#include "engine/base/Log.h"
#include "engine/graphics/GpuState.h"
#include "swf/render/GlRenderer.h"
#include "swf/render/OffscreenGl.h"

namespace {

using namespace swf;

constexpr int kWidth = 640, kHeight = 1110;
constexpr int kObjects = 20;

FilterList glowAndShadow() {
  Filter glow;
  glow.kind = Filter::Kind::Glow;
  glow.color = RGBA{255, 255, 0, 255};
  glow.blurX = glow.blurY = 8;
  glow.passes = 2;
  Filter shadow;
  shadow.kind = Filter::Kind::DropShadow;
  shadow.color = RGBA{0, 0, 0, 200};
  shadow.blurX = shadow.blurY = 6;
  shadow.distance = 6;
  shadow.angle = 0.785f;
  return {glow, shadow};
}

void drawFiltered(benchmark::State& state, bool ownBounds) {
  auto quiet = engine::silenceLog();
  auto gl = benchscene::headlessView(state, kWidth, kHeight);
  if (!gl) return;
  render::GlRenderer renderer;
  std::vector<std::shared_ptr<ShapeDef>> shapes;
  for (int i = 0; i < kObjects; ++i)
    shapes.push_back(benchscene::solidSquare(
        Twips(1200 + (i % 4) * 3000), Twips(1200 + (i / 4) * 4000), 800, RGBA{255, 40, 0, 255}));
  const FilterList filters = glowAndShadow();
  const DisplayParams params = benchscene::viewParams(kWidth, kHeight);
  auto frame = [&] {
    gl->clear(0.2f, 0.3f, 0.2f, 1);
    renderer.beginDisplay(params);
    for (const auto& s : shapes) {
      renderer.pushFilters(filters, ownBounds ? s->bounds : TwipsRect{});
      renderer.drawShape(*s, Matrix(), ColorTransform(), 0);
      renderer.popFilters();
    }
    renderer.endDisplay();
    engine::graphics::GpuState::instance().flushPending();
    gl->finish();
  };
  benchscene::runFrames(state, frame);
  engine::setLogSink(quiet);
}

void BM_FilteredObjectsInLayersOfTheirOwnSize(benchmark::State& state) {
  drawFiltered(state, true);
}
BENCHMARK(BM_FilteredObjectsInLayersOfTheirOwnSize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilteredObjectsInLayersOfTheViewsSize(benchmark::State& state) {
  drawFiltered(state, false);
}
BENCHMARK(BM_FilteredObjectsInLayersOfTheViewsSize)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
