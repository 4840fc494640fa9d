// Cost of small blended objects on a phone-sized view: 24 small squares, six each in add,
// multiply, layer and alpha (cut into a layer group of its own), drawn through blend layers over
// their own bounds against layers over the whole view (what an object of unknown bounds gets).
// The GPU's work is included (glFinish each frame; Mesa's software rasteriser on a machine
// without a GPU). Counters: the layer pixels and draw calls of a frame.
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
constexpr int kObjects = 24;

struct Sprite {
  BlendMode mode;
  std::shared_ptr<ShapeDef> body, cut;  // cut: the alpha child inside a layer group
};

void drawBlended(benchmark::State& state, bool ownBounds) {
  auto quiet = engine::silenceLog();
  auto gl = benchscene::headlessView(state, kWidth, kHeight);
  if (!gl) return;
  render::GlRenderer renderer;
  const BlendMode modes[] = {BlendMode::Add, BlendMode::Multiply, BlendMode::Layer,
                             BlendMode::Alpha};
  std::vector<Sprite> sprites;
  for (int i = 0; i < kObjects; ++i) {
    const Twips x = Twips(1200 + (i % 4) * 3000), y = Twips(1200 + (i / 4) * 3400);
    Sprite s{modes[i % 4], benchscene::solidSquare(x, y, 800, RGBA{255, 120, 40, 200}), nullptr};
    if (s.mode == BlendMode::Alpha)
      s.cut = benchscene::solidSquare(x + 200, y + 200, 400, RGBA{0, 0, 0, 128});
    sprites.push_back(s);
  }
  auto background = benchscene::solidSquare(0, 0, 20 * kHeight, RGBA{40, 60, 90, 255});
  const DisplayParams params = benchscene::viewParams(kWidth, kHeight);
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
  benchscene::runFrames(state, frame);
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
