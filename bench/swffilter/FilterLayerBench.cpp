// Cost of filtered objects on a phone-sized view: 20 small squares, each under a glow and a drop
// shadow, drawn through layers over their own bounds (grown by the filters' reach) against layers
// over the whole view (what an object of unknown bounds gets). The GPU's work is included
// (glFinish each frame; Mesa's software rasteriser on a machine without a GPU).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/graphics/GpuState.h"
#include "swf/render/GlRenderer.h"
#include "swf/render/OffscreenGl.h"

namespace {

using namespace swf;

constexpr int kWidth = 640, kHeight = 1110;
constexpr int kObjects = 20;

std::shared_ptr<ShapeDef> square(Twips x0, Twips y0, Twips size) {
  auto shape = std::make_shared<ShapeDef>();
  shape->id = 1;
  StyleGroup group;
  FillStyle fill;
  fill.type = FillType::Solid;
  fill.color = RGBA{255, 40, 0, 255};
  group.fills.push_back(fill);
  Path p;
  p.fill1 = 1;
  p.startX = x0;
  p.startY = y0;
  for (auto [x, y] :
       {std::pair{x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}, {x0, y0}}) {
    Edge e;
    e.anchorX = x;
    e.anchorY = y;
    p.edges.push_back(e);
  }
  group.paths.push_back(p);
  shape->groups.push_back(group);
  shape->bounds = shape->edgeBounds = TwipsRect{x0, x0 + size, y0, y0 + size};
  return shape;
}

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
  std::string error;
  auto gl = render::OffscreenGl::create(kWidth, kHeight, error);
  if (!gl) {
    state.SkipWithError(error.c_str());
    return;
  }
  render::GlRenderer renderer;
  std::vector<std::shared_ptr<ShapeDef>> shapes;
  for (int i = 0; i < kObjects; ++i)
    shapes.push_back(square(Twips(1200 + (i % 4) * 3000), Twips(1200 + (i / 4) * 4000), 800));
  const FilterList filters = glowAndShadow();
  // Movie space (twips, y down) one to one onto the view's pixels.
  DisplayParams params{};
  params.matrix[0] = 2.0f / (20 * kWidth);
  params.matrix[5] = -2.0f / (20 * kHeight);
  params.matrix[10] = params.matrix[15] = 1;
  params.matrix[12] = -1;
  params.matrix[13] = 1;
  params.frameRect = TwipsRect{0, 20 * kWidth, 0, 20 * kHeight};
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
  frame();  // makes the programs and targets
  for (auto _ : state) frame();
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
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
