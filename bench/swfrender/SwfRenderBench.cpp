// Drawing cost of a battle screen: 50 movies of about 30 shapes each (curves, strokes, linear and
// radial gradients, one bitmap fill) through the player's display path at 640x1110 headless,
// with the mesh cache and with forced re-tessellation, and with a mask in every movie.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/base/Log.h"
#include "engine/graphics/GpuState.h"
#include "swf/player/Player.h"
#include "swf/render/GlRenderer.h"
#include "swf/render/OffscreenGl.h"
#include "swf/render/PixelExactMesh.h"
#include "swf/render/RenderCache.h"
#include "swf/render/Tessellator.h"

namespace {

using namespace swf;

constexpr int kWidth = 640, kHeight = 1110;
constexpr int kMovies = 50;

Path circle(float cx, float cy, float r, uint16_t fill, uint16_t line) {
  Path p;
  p.fill1 = fill;
  p.line = line;
  p.startX = Twips(cx + r);
  p.startY = Twips(cy);
  const float k = r / std::cos(3.14159265f / 8);
  for (int i = 0; i < 8; ++i) {
    const float am = (i + 0.5f) * 3.14159265f / 4, a1 = (i + 1) * 3.14159265f / 4;
    Edge e;
    e.curve = true;
    e.controlX = Twips(cx + k * std::cos(am));
    e.controlY = Twips(cy + k * std::sin(am));
    e.anchorX = Twips(cx + r * std::cos(a1));
    e.anchorY = Twips(cy + r * std::sin(a1));
    p.edges.push_back(e);
  }
  return p;
}

Path rect(Twips x0, Twips y0, Twips x1, Twips y1, uint16_t fill) {
  Path p;
  p.fill1 = fill;
  p.startX = x0;
  p.startY = y0;
  for (auto [x, y] : {std::pair{x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}) {
    Edge e;
    e.anchorX = x;
    e.anchorY = y;
    p.edges.push_back(e);
  }
  return p;
}

std::shared_ptr<BitmapDef> bitmap() {
  auto b = std::make_shared<BitmapDef>();
  b->id = 100;
  b->kind = BitmapKind::Lossless2;
  b->losslessFormat = 5;
  b->width = b->height = 64;
  std::vector<uint8_t> raw;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      raw.push_back(255);
      raw.push_back(uint8_t(x * 4));
      raw.push_back(uint8_t(y * 4));
      raw.push_back(uint8_t(((x / 8 + y / 8) & 1) * 255));
    }
  uLongf size = compressBound(uLong(raw.size()));
  b->data.resize(size);
  compress(b->data.data(), &size, raw.data(), uLong(raw.size()));
  b->data.resize(size);
  return b;
}

std::shared_ptr<ShapeDef> shapeFrom(uint16_t id, std::vector<FillStyle> fills,
                                    std::vector<LineStyle> lines, std::vector<Path> paths,
                                    TwipsRect bounds) {
  auto s = std::make_shared<ShapeDef>();
  s->id = id;
  s->bounds = s->edgeBounds = bounds;
  StyleGroup g;
  g.fills = std::move(fills);
  g.lines = std::move(lines);
  g.paths = std::move(paths);
  s->groups.push_back(std::move(g));
  return s;
}

FillStyle gradient(FillType type, float scale, float tx, float ty, uint8_t shade) {
  FillStyle f;
  f.type = type;
  f.matrix.a = f.matrix.d = scale;
  f.matrix.tx = tx;
  f.matrix.ty = ty;
  f.gradient.records = {{0, RGBA{255, shade, 0, 255}},
                        {128, RGBA{shade, 255, 64, 200}},
                        {255, RGBA{0, 0, shade, 255}}};
  return f;
}

// One battle effect: 30 shapes on a 300x300 px stage, one bitmap among them; `masked`: the last
// twelve under a circle mask.
std::shared_ptr<MovieDef> battleMovie(int variant, bool masked = false) {
  auto def = std::make_shared<MovieDef>();
  def->header.version = 10;
  def->header.frameRect = TwipsRect{0, 6000, 0, 6000};
  def->header.frameRate88 = 24 * 256;
  def->header.frameCount = 1;
  auto bmp = bitmap();
  def->characters[bmp->id] = bmp;
  TimelineDef& root = def->root;
  root.frames.resize(1);
  for (uint16_t i = 0; i < 30; ++i) {
    const uint16_t id = uint16_t(i + 1);
    const float cx = 600 + (i % 6) * 950.0f, cy = 600 + (i / 6) * 1150.0f;
    std::shared_ptr<ShapeDef> shape;
    const TwipsRect box{Twips(cx - 520), Twips(cx + 520), Twips(cy - 520), Twips(cy + 520)};
    LineStyle line;
    line.width = 40;
    line.color = RGBA{20, 20, 20, 255};
    if (i == 7) {
      FillStyle f;
      f.type = FillType::ClippedBitmap;
      f.bitmapId = bmp->id;
      f.bitmap = bmp;
      f.matrix.a = f.matrix.d = 15;
      f.matrix.tx = cx - 480;
      f.matrix.ty = cy - 480;
      shape = shapeFrom(
          id, {f}, {},
          {rect(Twips(cx - 480), Twips(cy - 480), Twips(cx + 480), Twips(cy + 480), 1)}, box);
    } else if (i % 3 == 0) {
      shape = shapeFrom(id, {gradient(FillType::RadialGradient, 0.03f, cx, cy, uint8_t(variant))},
                        {line}, {circle(cx, cy, 480, 1, 1)}, box);
    } else if (i % 3 == 1) {
      shape = shapeFrom(
          id, {gradient(FillType::LinearGradient, 0.03f, cx, cy, uint8_t(i * 8))}, {},
          {rect(Twips(cx - 450), Twips(cy - 300), Twips(cx + 450), Twips(cy + 300), 1)}, box);
    } else {
      FillStyle solid;
      solid.color = RGBA{uint8_t(i * 9), 120, uint8_t(255 - i * 9), 220};
      shape = shapeFrom(id, {solid}, {line}, {circle(cx, cy, 400, 1, 1), circle(cx, cy, 200, 1, 0)},
                        box);
    }
    def->characters[id] = shape;
    PlaceCommand place;
    place.depth = uint16_t(2 * (i + 1));  // odd depths free for a mask
    place.hasCharacter = true;
    place.characterId = id;
    place.hasMatrix = true;
    place.hasColorTransform = i % 4 == 0;
    place.colorTransform.mul[3] = 0.8f;
    root.commands.push_back(FrameCommand(FrameCommand::Kind::Place, root.addPlace(place)));
    ++root.frames[0].count;
  }
  if (masked) {
    const uint16_t id = 40;
    FillStyle black;
    def->characters[id] = shapeFrom(id, {black}, {}, {circle(3000, 4200, 2400, 1, 0)},
                                    TwipsRect{600, 5400, 1800, 6000});
    PlaceCommand place;
    place.depth = 37;  // clips the shapes at 38..60
    place.hasCharacter = true;
    place.characterId = id;
    place.hasClipDepth = true;
    place.clipDepth = 61;
    root.commands.push_back(FrameCommand(FrameCommand::Kind::Place, root.addPlace(place)));
    ++root.frames[0].count;
  }
  return def;
}

struct Scene {
  std::unique_ptr<render::OffscreenGl> gl;
  render::GlRenderer renderer;
  std::vector<RefPtr<MovieInstance>> movies;
  float angle = 0;

  bool init(std::string& error, bool masked) {
    gl = render::OffscreenGl::create(kWidth, kHeight, error);
    if (!gl) return false;
    for (int i = 0; i < kMovies; ++i)
      movies.push_back(MovieInstance::create(MovieDefinition::create(battleMovie(i, masked))));
    setRenderer(&renderer);
    return true;
  }
  ~Scene() { setRenderer(nullptr); }

  // Each movie as a node: a slowly turning 300x300 px stage at its own place, y up.
  // `drawCalls`: the frame's, the last batch (held back until the frame ends) included.
  void drawFrame(uint32_t& drawCalls) {
    gl->clear(0.2f, 0.3f, 0.2f, 1);
    const uint64_t callsBefore = renderer.stats().drawCalls;
    angle += 0.01f;
    for (int i = 0; i < kMovies; ++i) {
      const float px = 80.0f + (i % 5) * 120.0f, py = 90.0f + (i / 5) * 100.0f;
      const float s = 0.5f + 0.05f * (i % 5), c = std::cos(angle + i), sn = std::sin(angle + i);
      const float ux = s / 20, uy = -s / 20, ax = 2.0f / kWidth, ay = 2.0f / kHeight;
      // clip = P * T(pos) * R * S(unit) * T(-frame/2)
      float m[16] = {};
      m[0] = ax * c * ux;
      m[1] = ay * sn * ux;
      m[4] = -ax * sn * uy;
      m[5] = ay * c * uy;
      m[10] = 1;
      m[12] = ax * (px - 3000 * (c * ux - sn * uy)) - 1;
      m[13] = ay * (py - 3000 * (sn * ux + c * uy)) - 1;
      m[15] = 1;
      movies[i]->display(m);
    }
    engine::graphics::GpuState::instance().flushPending();
    drawCalls = uint32_t(renderer.stats().drawCalls - callsBefore);
  }
};

void drawBench(benchmark::State& state, bool cache, bool finish, bool batching = true,
               bool masked = false) {
  auto quiet = engine::silenceLog();
  Scene scene;
  std::string error;
  if (!scene.init(error, masked)) {
    state.SkipWithError(error.c_str());
    return;
  }
  scene.renderer.setMeshCacheEnabled(cache);
  scene.renderer.setBatching(batching);
  uint32_t drawCalls = 0;
  scene.drawFrame(drawCalls);  // fills the caches
  scene.gl->finish();
  const uint64_t tessBefore = scene.renderer.stats().tessellations;
  for (auto _ : state) {
    scene.drawFrame(drawCalls);
    if (finish) scene.gl->finish();
  }
  state.counters["draw_calls_per_frame"] = drawCalls;
  state.counters["tessellations_per_frame"] =
      double(scene.renderer.stats().tessellations - tessBefore) / double(state.iterations());
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  engine::setLogSink(quiet);
}

// Frames per second with the GPU's work included (glFinish each frame; Mesa's software
// rasteriser on a machine without a GPU).
void BM_BattleScreen50Movies(benchmark::State& state) { drawBench(state, true, true); }
BENCHMARK(BM_BattleScreen50Movies)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main thread's CPU time per frame with meshes cached, against re-tessellating every shape
// every frame: what the cache saves.
void BM_BattleScreenCpuCached(benchmark::State& state) { drawBench(state, true, false); }
BENCHMARK(BM_BattleScreenCpuCached)->Unit(benchmark::kMillisecond);
void BM_BattleScreenCpuRetessellated(benchmark::State& state) { drawBench(state, false, false); }
BENCHMARK(BM_BattleScreenCpuRetessellated)->Unit(benchmark::kMillisecond);
// Every style of every shape as a call of its own (no merging of solid runs).
void BM_BattleScreenCpuUnbatched(benchmark::State& state) { drawBench(state, true, false, false); }
BENCHMARK(BM_BattleScreenCpuUnbatched)->Unit(benchmark::kMillisecond);
// Each movie with a mask over twelve of its shapes, merged and unmerged, GPU work included.
void BM_BattleScreenMasked(benchmark::State& state) { drawBench(state, true, true, true, true); }
BENCHMARK(BM_BattleScreenMasked)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_BattleScreenMaskedUnbatched(benchmark::State& state) {
  drawBench(state, true, true, false, true);
}
BENCHMARK(BM_BattleScreenMaskedUnbatched)->Unit(benchmark::kMillisecond)->UseRealTime();

// The battle movie's shapes, ready to tessellate.
std::vector<render::ShapeCacheEntry> battleShapes() {
  std::vector<render::ShapeCacheEntry> shapes;
  auto def = battleMovie(3);
  for (const auto& [id, c] : def->characters) {
    if (c->kind != CharacterKind::Shape) continue;
    shapes.emplace_back();
    int bad = 0;
    render::convertShape(static_cast<const ShapeDef&>(*c), shapes.back(), bad);
  }
  return shapes;
}

// What forced re-tessellation costs without any GL: the 50 movies' 1500 shapes tessellated
// once each (a frame's worth), at the bench's scale bucket, smoothed edges included.
void BM_TessellateBattleScreen(benchmark::State& state) {
  const std::vector<render::ShapeCacheEntry> shapes = battleShapes();
  render::TessParams params = render::paramsForBucket(render::scaleBucket(0.6f / 20));
  params.antialias = true;
  size_t vertices = 0;
  for (auto _ : state) {
    vertices = 0;
    for (int movie = 0; movie < kMovies; ++movie)
      for (const auto& s : shapes) {
        render::ShapeMesh mesh = render::tessellateShape(s.geometry, params);
        vertices += mesh.vertices.size();
        benchmark::DoNotOptimize(mesh.vertices.data());
      }
  }
  state.counters["vertices_per_frame"] = double(vertices);
}
BENCHMARK(BM_TessellateBattleScreen)->Unit(benchmark::kMillisecond);

// The same 1500 shapes at quality low, where a placement moved by less than a pixel builds a new
// mesh: each shape's pixels decided exactly at the bench's scale, a third of a pixel off the grid.
void BM_PixelCoverBattleScreen(benchmark::State& state) {
  const std::vector<render::ShapeCacheEntry> shapes = battleShapes();
  render::TessParams params = render::paramsForBucket(render::scaleBucket(0.6f / 20));
  render::ScreenPlacement placement;
  const double scale = 0.6 / 20;
  const double m[6] = {scale, 0, 0, -scale, 320.33, 555.33};
  std::copy(m, m + 6, placement.toPixels);
  placement.width = 640;
  placement.height = 1110;
  size_t vertices = 0;
  for (auto _ : state) {
    vertices = 0;
    for (int movie = 0; movie < kMovies; ++movie)
      for (const auto& s : shapes) {
        render::PixelCoverage covered;
        render::ShapeMesh mesh = render::tessellateForPixels(s.geometry, params, placement, covered);
        vertices += mesh.vertices.size();
        benchmark::DoNotOptimize(mesh.vertices.data());
      }
  }
  state.counters["vertices_per_frame"] = double(vertices);
}
BENCHMARK(BM_PixelCoverBattleScreen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
