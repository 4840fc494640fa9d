// Cost of small blended objects on a phone-sized view: 24 small squares, six each in add,
// multiply, layer and alpha (cut into a layer group of its own), drawn through blend layers over
// their own bounds against layers over the whole view (what an object of unknown bounds gets).
// The GPU's work is included (glFinish each frame; Mesa's software rasteriser on a machine
// without a GPU). Counters: the layer pixels and draw calls of a frame.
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
constexpr int kObjects = 24;

std::shared_ptr<ShapeDef> square(Twips x0, Twips y0, Twips size, RGBA color) {
  auto shape = std::make_shared<ShapeDef>();
  shape->id = 1;
  StyleGroup group;
  FillStyle fill;
  fill.type = FillType::Solid;
  fill.color = color;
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

struct Sprite {
  BlendMode mode;
  std::shared_ptr<ShapeDef> body, cut;  // cut: the alpha child inside a layer group
};

void drawBlended(benchmark::State& state, bool ownBounds) {
  auto quiet = engine::silenceLog();
  std::string error;
  auto gl = render::OffscreenGl::create(kWidth, kHeight, error);
  if (!gl) {
    state.SkipWithError(error.c_str());
    return;
  }
  render::GlRenderer renderer;
  const BlendMode modes[] = {BlendMode::Add, BlendMode::Multiply, BlendMode::Layer,
                             BlendMode::Alpha};
  std::vector<Sprite> sprites;
  for (int i = 0; i < kObjects; ++i) {
    const Twips x = Twips(1200 + (i % 4) * 3000), y = Twips(1200 + (i / 4) * 3400);
    Sprite s{modes[i % 4], square(x, y, 800, RGBA{255, 120, 40, 200}), nullptr};
    if (s.mode == BlendMode::Alpha) s.cut = square(x + 200, y + 200, 400, RGBA{0, 0, 0, 128});
    sprites.push_back(s);
  }
  auto background = square(0, 0, 20 * kHeight, RGBA{40, 60, 90, 255});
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
    renderer.drawShape(*background, Matrix(), ColorTransform(), 0);
    for (const Sprite& s : sprites) {
      const TwipsRect bounds = ownBounds ? s.body->bounds : TwipsRect{};
      if (s.cut) {
        // Alpha acts on a group: the square is the group, the alpha child cuts it.
        renderer.pushBlendMode(BlendMode::Layer, bounds);
        renderer.drawShape(*s.body, Matrix(), ColorTransform(), 0);
        renderer.pushBlendMode(BlendMode::Alpha, ownBounds ? s.cut->bounds : TwipsRect{});
        renderer.drawShape(*s.cut, Matrix(), ColorTransform(), 0);
        renderer.popBlendMode();
        renderer.popBlendMode();
        continue;
      }
      renderer.pushBlendMode(s.mode, bounds);
      renderer.drawShape(*s.body, Matrix(), ColorTransform(), 0);
      renderer.popBlendMode();
    }
    renderer.endDisplay();
    engine::graphics::GpuState::instance().flushPending();
    gl->finish();
  };
  frame();  // makes the programs and targets
  for (auto _ : state) frame();
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["layer_px"] = double(renderer.stats().frameLayerPixels);
  state.counters["draw_calls"] = double(renderer.stats().frameDrawCalls);
  engine::setLogSink(quiet);
}

void BM_BlendedObjectsInLayersOfTheirOwnSize(benchmark::State& state) { drawBlended(state, true); }
BENCHMARK(BM_BlendedObjectsInLayersOfTheirOwnSize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlendedObjectsInLayersOfTheViewsSize(benchmark::State& state) { drawBlended(state, false); }
BENCHMARK(BM_BlendedObjectsInLayersOfTheViewsSize)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
