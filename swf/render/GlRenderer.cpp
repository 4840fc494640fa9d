// The player's OpenGL ES 2.0 renderer.
#include "swf/render/GlRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <new>
#include <string>

#include "engine/base/Log.h"
#include "engine/graphics/GpuDraw.h"
#include "engine/graphics/GpuState.h"
#include "engine/graphics/GpuTexture.h"
#include "swf/parse/MovieDef.h"
#include "swf/player/GlyphProvider.h"
#include "swf/render/BitmapDecoder.h"
#include "swf/render/PixelExactMesh.h"
#include "swf/render/Tessellator.h"

namespace swf {
namespace render {

namespace gfx = engine::graphics;
using gfx::GpuState;
using gfx::StencilAction;
using gfx::StencilTest;

namespace {

// Vertex attributes 0 (position) and 1 (coverage or colour).
constexpr unsigned kAttribs = 0x3;

// Stencil references are 8 bits: masks count in the low seven, the top bit marks the pixels a
// translucent stroke has painted already.
constexpr int kMaxMaskDepth = 127;
constexpr unsigned kStrokeBit = 0x80;

// How far everything is lifted up the screen to settle ties on pixel centres (see beginDisplay).
constexpr float kTieLiftPixels = 1.0f / 256;

std::atomic<uint64_t> nextRendererId{1};

// Outlines of a device font's glyphs as the glyph provider gave them, by code (null: none).
struct DeviceFontCache {
  uint64_t rendererId = 0;
  std::map<uint16_t, std::shared_ptr<ShapeDef>> glyphs;
};

// out = m4 * (2x3 affine as 4x4), both column-major.
void composeMvp(const float m4[16], const Matrix& m, float out[16]) {
  const float a[16] = {m.a, m.b, 0, 0, m.c, m.d, 0, 0, 0, 0, 1, 0, m.tx, m.ty, 0, 1};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += m4[k * 4 + row] * a[col * 4 + k];
      out[col * 4 + row] = s;
    }
}

}  // namespace

GlRenderer::GlRenderer()
    : id_(nextRendererId.fetch_add(1)), garbage_(std::make_shared<GlGarbage>()) {
  maskRecords_.reserve(64);
  maskLevels_.reserve(16);
}

GlRenderer::~GlRenderer() { GpuState::instance().forgetDrawer(this); }

void GlRenderer::setCurveTolerance(float pixels) {
  if (pixels > 0.01f && pixels < 100.0f) tolerancePx_ = pixels;
}

void GlRenderer::releaseGl(bool contextAlive) {
  if (contextAlive) collectGarbage();
  programs_.release(contextAlive);
  batch_.releaseGl(contextAlive);
  batch_.setClip(0);
  coverage_.release(contextAlive);
  coverageOpen_ = coverageMarking_ = false;
  if (contextAlive) gfx::deleteTexture(rampAtlas_);
  rampAtlas_ = 0;
  rampRowsUsed_ = 0;
  rampRows_.clear();
  rampByHash_.clear();
  rampAtlasFailed_ = false;
  layers_.release(contextAlive);
  boundBuffer_ = 0;
  if (contextAlive) gfx::deleteBuffer(quadBuffer_);
  quadBuffer_ = 0;
  // The meshes of stale entries are rebuilt when drawn; their memory is given back now.
  for (const std::weak_ptr<ShapeCacheEntry>& weak : shapeEntries_) {
    std::shared_ptr<ShapeCacheEntry> entry = weak.lock();
    if (!entry || entry->rendererId != id_) continue;
    for (CachedMesh& m : entry->meshes) {
      if (contextAlive) gfx::deleteBuffer(m.vbo);
      meshes_->bytes -= m.bytes;
    }
    entry->meshes.clear();
  }
  shapeEntries_.clear();
  // Entries made by this renderer hold names of their objects; a new id makes them stale so
  // that they are rebuilt. Their destructors queue those names: with the context alive into the
  // garbage deleted at the next display; after a loss into a list nobody deletes, because the
  // names may since stand for someone else's objects.
  id_ = nextRendererId.fetch_add(1);
  if (!contextAlive) garbage_ = std::make_shared<GlGarbage>();
}

void GlRenderer::collectGarbage() {
  gfx::deleteBuffers(garbage_->buffers.data(), garbage_->buffers.size());
  garbage_->buffers.clear();
  gfx::deleteTextures(garbage_->textures.data(), garbage_->textures.size());
  garbage_->textures.clear();
}

void GlRenderer::beginDisplay(const DisplayParams& params) {
  if (inDisplay_) endDisplay();
  // Bitmaps of a movie that went since are deleted below; a pending batch that samples one
  // is drawn first.
  if (batchTextureCount_ > 0 && !garbage_->textures.empty()) flushPending();
  inDisplay_ = true;
  params_ = params;
  ++frame_;
  stats_.frameDrawCalls = 0;
  stats_.frameTessellations = 0;
  stats_.frameShapes = 0;
  stats_.frameCulled = 0;
  glyphsDrawn_ = 0;

  // The shared state cache knows the target and every state: nothing is read back from GL, and
  // the drawer before (the engine's quads) has its pending draws flushed by the claim.
  GpuState& state = GpuState::instance();
  state.claim(this);
  const gfx::IntRect& viewport = state.currentViewport();
  viewportHalf_[0] = std::max(1, viewport.width) * 0.5f;
  viewportHalf_[1] = std::max(1, viewport.height) * 0.5f;
  hasStencil_ = state.targetHasStencil();
  // Flash gives a pixel whose centre lies exactly on a horizontal edge to the shape above the
  // edge; GL (Mesa, y up) gives it to the one below. A 1/256-pixel lift of everything up the
  // screen settles such ties Flash's way (a one-pixel line on a whole-pixel row covers the row
  // above it) and moves nothing else by a visible amount.
  // Filters are in stage pixels and scale with the view (not with the objects' own matrices).
  const float* m = params.matrix;
  filterScale_[0] = 20 * std::hypot(m[0] * viewportHalf_[0], m[1] * viewportHalf_[1]);
  filterScale_[1] = 20 * std::hypot(m[4] * viewportHalf_[0], m[5] * viewportHalf_[1]);
  const float lift = kTieLiftPixels / viewportHalf_[1];
  for (int col = 0; col < 4; ++col)
    params_.matrix[col * 4 + 1] += lift * params_.matrix[col * 4 + 3];
  std::copy(params_.matrix, params_.matrix + 16, viewMatrix_);
  viewHalf_[0] = viewportHalf_[0];
  viewHalf_[1] = viewportHalf_[1];

  collectGarbage();
  boundBuffer_ = 0;
  // batch_ may hold the solid draws of the movie before: they stay and this movie adds to them.
  masking_ = false;
  maskDepth_ = 0;
  ignoredMasks_ = 0;
  ignoredMaskShapes_ = 0;
  stencilCleared_ = false;
  maskRecords_.clear();
  maskLevels_.clear();
  coverageOpen_ = coverageMarking_ = false;
  blendDepth_ = 0;
  layeredDepth_ = 0;
  originDepth_ = 0;
  originShift_[0] = originShift_[1] = 0;
  blendDraw_ = BlendDraw::Colour;
  layers_.beginDisplay();
  if (!minMaxKnown_) {
    hasMinMax_ = hasBlendMinMax();
    minMaxKnown_ = true;
  }

  state.setBlend(gfx::BlendFunc::premultipliedOver());
  state.setStencilEnabled(false);
  state.setColorWrite(true);
  state.enableVertexAttribs(kAttribs);
  if (params_.hasBackground && drawBackground_) drawBackground();
}

void GlRenderer::endDisplay() {
  if (!inDisplay_) return;
  while (blendDepth_ > 0) popBlendMode();  // composite what a caller left open
  stats_.frameLayerPixels = layers_.pixelsThisDisplay();
  // Merged solid draws stay pending across movies: the next movie drawn adds to the same
  // batch, and whoever draws next (the engine, the frame's end) flushes it through the state
  // cache's claim. A display left inside a mask flushes now, clipped as it was drawn.
  if (maskDepth_ > 0 || ignoredMasks_ > 0) flushBatch();
  // A coverage mask left open: what it clipped stays pending with its marks.
  if (coverageOpen_) closeCoverageMask();
  inDisplay_ = false;
  masking_ = false;
  // A display cut short inside a mask leaves no stencil test or colourless writes behind.
  GpuState& state = GpuState::instance();
  state.setStencilEnabled(false);
  state.setColorWrite(true);
}

void GlRenderer::flushPending() {
  if (batch_.empty()) return;
  if (!inDisplay_) {
    // Between displays: the batch was collected under plain premultiplied blending.
    GpuState& state = GpuState::instance();
    state.setBlend(gfx::BlendFunc::premultipliedOver());
    state.setStencilEnabled(false);
    state.setColorWrite(true);
    state.enableVertexAttribs(kAttribs);
  }
  flushBatch();
}

void GlRenderer::useProgram(const GlProgram* program) {
  GpuState::instance().useProgram(program->id);
}

void GlRenderer::drawBackground() {
  const TwipsRect& r = params_.frameRect;
  if (r.width() <= 0 || r.height() <= 0) return;
  Matrix m;
  m.a = float(r.width());
  m.d = float(r.height());
  m.tx = float(r.xMin);
  m.ty = float(r.yMin);
  float mvp[16];
  composeMvp(params_.matrix, m, mvp);
  fillUnitQuad(mvp, params_.background, ColorTransform());
}

void GlRenderer::fillUnitQuad(const float mvp[16], const RGBA& c, const ColorTransform& cx) {
  if (!quadBuffer_) {
    const float quad[18] = {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1};
    quadBuffer_ = gfx::createBuffer();
    gfx::uploadArrayBuffer(quadBuffer_, quad, sizeof quad, gfx::BufferUsage::Static);
  }
  const GlProgram* prog = programs_.get(FillKind::Solid, Spread::Pad, false);
  if (!prog) return;
  useProgram(prog);
  bindMesh(quadBuffer_);
  gfx::setUniformMat4(prog->uMvp, mvp);
  gfx::setUniform4(prog->uColor, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
  gfx::setUniform4(prog->uMul, cx.mul);
  gfx::setUniform4(prog->uAdd, cx.add[0] / 255.0f, cx.add[1] / 255.0f, cx.add[2] / 255.0f,
                   cx.add[3] / 255.0f);
  gfx::drawArrays(gfx::Primitive::Triangles, 0, 6);
  ++stats_.drawCalls;
  ++stats_.frameDrawCalls;
}

void GlRenderer::fillOpaqueBackground(const TwipsRect& b, const RGBA& color,
                                      const ColorTransform& cxform) {
  if (!inDisplay_ || masking_ || ignoredMaskShapes_ > 0 || blendDraw_ == BlendDraw::Nothing) return;
  // The object's bitmap covers whole pixels: the bounds' box on screen, widened to them. Within
  // 1/64 pixel counts as on a pixel edge (the view's tie-breaking lift moves it a little).
  const float* v = params_.matrix;
  float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
  const float xs[2] = {float(b.xMin), float(b.xMax)}, ys[2] = {float(b.yMin), float(b.yMax)};
  for (float x : xs)
    for (float y : ys)
      for (int k = 0; k < 2; ++k) {
        const float clip = v[k] * x + v[4 + k] * y + v[12 + k];
        const float px = (clip + 1) * viewportHalf_[k];
        lo[k] = std::min(lo[k], px);
        hi[k] = std::max(hi[k], px);
      }
  float mvp[16] = {};
  for (int k = 0; k < 2; ++k) {
    const float limit = float(gfx::RenderTarget::kMaxSide);
    const float p0 = std::floor(std::clamp(lo[k], -limit, limit) + 1.0f / 64);
    const float p1 = std::ceil(std::clamp(hi[k], -limit, limit) - 1.0f / 64);
    if (!(p1 > p0)) return;
    mvp[k * 5] = (p1 - p0) / viewportHalf_[k];  // the quad's 0..1 to the pixels in clip space
    mvp[12 + k] = p0 / viewportHalf_[k] - 1;
  }
  mvp[10] = mvp[15] = 1;
  if (coverageOpen_) convertCoverageMask();  // a draw of its own is clipped by the stencil only
  flushBatch();                              // what came before lies under the background
  noteExtent(TwipsRect{0, 1, 0, 1}, mvp);
  ColorTransform cx = cxform;
  if (blendDraw_ == BlendDraw::Coverage)
    for (int i = 0; i < 3; ++i) {
      cx.mul[i] = 0;
      cx.add[i] = 255;
    }
  fillUnitQuad(mvp, color, cx);
}

// --- caches ---

ShapeCacheEntry* GlRenderer::shapeEntry(const ShapeDef& shape) {
  auto entry = std::static_pointer_cast<ShapeCacheEntry>(shape.renderCache);
  if (entry && entry->rendererId == id_) return entry.get();
  auto fresh = std::make_shared<ShapeCacheEntry>();
  fresh->rendererId = id_;
  fresh->garbage = garbage_;
  fresh->meshAccount = meshes_;
  // Known to the renderer for eviction across shapes. The list only grows with new entries,
  // never in a steady frame; gone entries are pruned when the cache evicts.
  shapeEntries_.push_back(fresh);
  int badStyles = 0;
  convertShape(shape, *fresh, badStyles);
  if (badStyles > 0) {
    engine::log("swf render: shape %u has %d out-of-range style indices; those edges are dropped",
                unsigned(shape.id), badStyles);
    fresh->reported = true;
    ++stats_.skippedCharacters;
  }
  shape.renderCache = fresh;
  return fresh.get();
}

void GlRenderer::dropMesh(ShapeCacheEntry& entry, size_t index) {
  CachedMesh& m = entry.meshes[index];
  gfx::deleteBuffer(m.vbo);
  meshes_->bytes -= m.bytes;
  entry.meshes.erase(entry.meshes.begin() + std::ptrdiff_t(index));
  boundBuffer_ = 0;
}

void GlRenderer::dropMeshes(ShapeCacheEntry& entry) {
  while (!entry.meshes.empty()) dropMesh(entry, entry.meshes.size() - 1);
}

void GlRenderer::forgetOldPlacements(ShapeCacheEntry& entry) {
  constexpr size_t kPlacementsKept = 16;
  size_t kept = 0, oldest = entry.meshes.size();
  for (size_t i = 0; i < entry.meshes.size(); ++i) {
    const CachedMesh& m = entry.meshes[i];
    if (!m.grid.exactPixels) continue;
    ++kept;
    // What this display drew may still be waiting in the batch.
    if (m.lastUse < frame_ &&
        (oldest == entry.meshes.size() || m.lastUse < entry.meshes[oldest].lastUse))
      oldest = i;
  }
  if (kept >= kPlacementsKept && oldest < entry.meshes.size()) dropMesh(entry, oldest);
}

void GlRenderer::evictMeshes(const ShapeCacheEntry& keep) {
  // The least recently drawn meshes of any shape go first; what this display drew stays, and
  // so does the mesh just made for `keep` (its last one, about to be used).
  while (meshes_->bytes > meshCacheLimit_) {
    ShapeCacheEntry* oldestEntry = nullptr;
    size_t oldestIndex = 0;
    uint64_t oldestUse = frame_;
    for (size_t i = 0; i < shapeEntries_.size();) {
      std::shared_ptr<ShapeCacheEntry> e = shapeEntries_[i].lock();
      if (!e || e->rendererId != id_) {
        shapeEntries_[i] = std::move(shapeEntries_.back());
        shapeEntries_.pop_back();
        continue;
      }
      const size_t candidates = e.get() == &keep ? e->meshes.size() - 1 : e->meshes.size();
      for (size_t m = 0; m < candidates; ++m)
        if (e->meshes[m].lastUse < oldestUse) {
          oldestUse = e->meshes[m].lastUse;
          oldestEntry = e.get();
          oldestIndex = m;
        }
      ++i;
    }
    if (!oldestEntry) return;  // everything left is in use now
    dropMesh(*oldestEntry, oldestIndex);
    ++stats_.meshEvictions;
  }
}

int GlRenderer::coverageLevels() const {
  // Medium quality anti-aliases on a 2x2 sample grid: coverage in quarters.
  return antialias_ && params_.quality == StageQuality::Medium ? 4 : 0;
}

PixelGridKey GlRenderer::pixelGridOf(const float* mvp) const {
  PixelGridKey key;
  if (mvp[3] != 0 || mvp[7] != 0 || mvp[15] != 1) return key;  // no flat pixel grid to snap to
  // Clip space to window pixels: x from the left, y from the bottom (the grid is the same).
  const double sx = viewportHalf_[0], sy = viewportHalf_[1];
  const double m[6] = {mvp[0] * sx, mvp[1] * sy,        mvp[4] * sx,
                       mvp[5] * sy, (mvp[12] + 1) * sx, (mvp[13] + 1) * sy};
  for (double v : m)
    if (!std::isfinite(v)) return key;
  key.used = true;
  std::copy(m, m + 6, key.toPixels);
  return key;
}

CachedMesh* GlRenderer::meshFor(const ShapeDef& shape, ShapeCacheEntry& entry, int bucket,
                                float scale, float nonScalingWidth, const float* mvp) {
  if (!cacheEnabled_) dropMeshes(entry);
  const bool antialias = antialias_ && params_.quality != StageQuality::Low;
  const int levels = coverageLevels();
  // Non-scaling strokes are remade when the shape's own scale moves them by more than 2 %.
  const bool nonScaling = entry.geometry.hasNonScalingStrokes;
  if (!nonScaling) nonScalingWidth = 1;
  // Hinted strokes snap to the pixel grid, so their mesh is made for one placement on it.
  PixelGridKey grid;
  if (entry.geometry.hasHintedStrokes || !antialias) grid = pixelGridOf(mvp);
  // Without anti-aliasing the mesh is the exact pixels of this placement.
  if (!antialias && grid.used) {
    grid.exactPixels = true;
    grid.width = int(viewportHalf_[0] * 2);
    grid.height = int(viewportHalf_[1] * 2);
  }
  for (CachedMesh& m : entry.meshes)
    if (m.bucket == bucket && m.antialiased == antialias && m.coverageLevels == levels &&
        (!nonScaling || std::fabs(m.nonScalingWidth / nonScalingWidth - 1) < 0.02f) &&
        m.grid.matches(grid)) {
      m.lastUse = frame_;
      return &m;
    }
  TessParams params = paramsForBucket(bucket, tolerancePx_);
  params.antialias = antialias;
  params.coverageLevels = levels;
  if (grid.used) {
    params.pixelGrid = true;
    std::copy(grid.toPixels, grid.toPixels + 6, params.toPixels);
  }
  params.strokeScale = scale;
  params.nonScalingWidth = nonScalingWidth;
  ShapeMesh mesh;
  if (grid.exactPixels) {
    ScreenPlacement placement;
    std::copy(grid.toPixels, grid.toPixels + 6, placement.toPixels);
    placement.width = grid.width;
    placement.height = grid.height;
    placement.liftPx = kTieLiftPixels;
    PixelCoverage covered;
    mesh = tessellateForPixels(entry.geometry, params, placement, covered);
    grid.wholeShape = covered.wholeShape;
  } else {
    mesh = tessellateShape(entry.geometry, params);
  }
  ++stats_.tessellations;
  ++stats_.frameTessellations;
  if (mesh.truncated && !entry.reported) {
    engine::log("swf render: shape %u is too complex; drawn cut short", unsigned(shape.id));
    entry.reported = true;
  }
  CachedMesh cm;
  cm.bucket = bucket;
  cm.antialiased = antialias;
  cm.coverageLevels = levels;
  cm.grid = grid;
  cm.nonScalingWidth = nonScalingWidth;
  cm.lastUse = frame_;
  cm.vertexCount = uint32_t(mesh.vertices.size());
  cm.batches = std::move(mesh.batches);
  if (!mesh.vertices.empty()) {
    // Interleaved x, y, coverage.
    std::vector<float> data(mesh.vertices.size() * 3);
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
      data[i * 3] = mesh.vertices[i].x;
      data[i * 3 + 1] = mesh.vertices[i].y;
      data[i * 3 + 2] = i < mesh.coverage.size() ? mesh.coverage[i] : 1.0f;
    }
    cm.vbo = gfx::createBuffer();
    gfx::uploadArrayBuffer(cm.vbo, data.data(), data.size() * sizeof(float),
                           gfx::BufferUsage::Static);
    cm.cpu = std::move(data);
    boundBuffer_ = 0;
  }
  cm.bytes = cm.cpu.size() * sizeof(float) * 2 + cm.batches.size() * sizeof(MeshBatch);
  meshes_->bytes += cm.bytes;
  // A looping scale animation keeps a mesh for every scale it passes through, so its next loop
  // tessellates nothing; only the memory limit makes meshes go. Low-quality meshes are made per
  // placement within a pixel, which a slow move changes every frame: a shape keeps a few.
  if (grid.exactPixels) forgetOldPlacements(entry);
  entry.meshes.push_back(std::move(cm));
  evictMeshes(entry);
  return &entry.meshes.back();
}

TextureAccount* GlRenderer::movieTextures() {
  if (!params_.movie) return nullptr;
  auto account = std::static_pointer_cast<TextureAccount>(params_.movie->renderCache);
  if (!account || account->rendererId != id_) {
    account = std::make_shared<TextureAccount>();
    account->rendererId = id_;
    params_.movie->renderCache = account;
  }
  return account.get();
}

bool GlRenderer::textureFits(size_t bytes, TextureAccount* movie, uint16_t bitmapId) {
  TextureAccount* over = nullptr;
  const char* which = nullptr;
  if (movie && bytes > movieTextureLimit_ - std::min(movieTextureLimit_, movie->bytes)) {
    over = movie;
    which = "this movie's";
  } else if (bytes > totalTextureLimit_ - std::min(totalTextureLimit_, textures_->bytes)) {
    over = textures_.get();
    which = "the player's";
  }
  if (!over) return true;
  if (!over->reported)
    engine::log(
        "swf render: bitmap %u not drawn: its %zu bytes would pass %s texture memory "
        "limit of %zu bytes",
        unsigned(bitmapId), bytes, which, over == movie ? movieTextureLimit_ : totalTextureLimit_);
  over->reported = true;
  return false;
}

BitmapCacheEntry* GlRenderer::bitmapEntry(const BitmapDef& bitmap) {
  auto entry = std::static_pointer_cast<BitmapCacheEntry>(bitmap.renderCache);
  if (entry && entry->rendererId == id_) return entry.get();
  auto fresh = std::make_shared<BitmapCacheEntry>();
  fresh->rendererId = id_;
  fresh->garbage = garbage_;
  bitmap.renderCache = fresh;
  fresh->failed = true;
  ++stats_.skippedCharacters;
  TextureAccount* movie = movieTextures();
  // Lossless sizes are known before decoding: refuse without the decode's allocation.
  const bool sized = bitmap.kind == BitmapKind::Lossless || bitmap.kind == BitmapKind::Lossless2;
  if (sized && !textureFits(size_t(bitmap.width) * bitmap.height * 4, movie, bitmap.id))
    return fresh.get();
  DecodedBitmap decoded;
  std::string error;
  try {
    if (!decodeBitmap(bitmap, decoded, error)) {
      engine::log("swf render: bitmap %u not drawn: %s", unsigned(bitmap.id), error.c_str());
      return fresh.get();
    }
  } catch (const std::bad_alloc&) {
    engine::log("swf render: bitmap %u not drawn: out of memory while decoding it",
                unsigned(bitmap.id));
    return fresh.get();
  }
  if (!error.empty()) engine::log("swf render: bitmap %u: %s", unsigned(bitmap.id), error.c_str());
  const size_t bytes = decoded.rgba.size();
  if (!textureFits(bytes, movie, bitmap.id)) return fresh.get();
  fresh->failed = false;
  --stats_.skippedCharacters;
  fresh->width = decoded.width;
  fresh->height = decoded.height;
  fresh->texture =
      gfx::createTexture(decoded.width, decoded.height, gfx::PixelFormat::Rgba8,
                         decoded.rgba.data(), gfx::TextureSampling{}, "swf render: bitmap");
  fresh->filter = int(gfx::TextureFilter::Linear);
  fresh->bytes = bytes;
  fresh->rendererAccount = textures_;
  textures_->bytes += bytes;
  if (movie) {
    fresh->movieAccount = std::static_pointer_cast<TextureAccount>(params_.movie->renderCache);
    movie->bytes += bytes;
  }
  ++stats_.textureUploads;
  return fresh.get();
}

const ShapeDef* GlRenderer::deviceGlyph(const FontDef& font, uint16_t code,
                                        GlyphProvider& provider) {
  auto cache = std::static_pointer_cast<DeviceFontCache>(font.renderCache);
  if (!cache || cache->rendererId != id_) {
    cache = std::make_shared<DeviceFontCache>();
    cache->rendererId = id_;
    font.renderCache = cache;
  }
  auto it = cache->glyphs.find(code);
  if (it == cache->glyphs.end()) {
    auto outline = std::make_shared<ShapeDef>();
    float advance = 0;
    if (!provider.glyph(font, code, *outline, advance)) outline.reset();
    it = cache->glyphs.emplace(code, std::move(outline)).first;
  }
  return it->second.get();
}

bool GlRenderer::rampLightInBytes(const Paint& paint) const {
  return paint.linearRgb && params_.quality != StageQuality::Low;
}

bool GlRenderer::placeRamp(Paint& paint) {
  // A ramp placed for the other quality is placed again (the old row stays for other paints).
  if (paint.rampRow >= 0 && paint.rampLightInBytes != rampLightInBytes(paint)) paint.rampRow = -1;
  if (paint.rampRow != -1) return paint.rampRow >= 0;
  if (rampAtlasFailed_) return false;
  if (!rampAtlas_) {
    rampAtlas_ = gfx::createTexture(256, kRampRows, gfx::PixelFormat::Rgba8, nullptr,
                                    gfx::TextureSampling{}, "swf render: gradient ramps");
    if (!rampAtlas_) {
      rampAtlasFailed_ = true;
      return false;
    }
  }
  constexpr size_t kRowBytes = 256 * 4;
  uint8_t ramp[kRowBytes];
  paint.rampLightInBytes = rampLightInBytes(paint);
  buildRamp(paint.style->gradient, ramp, paint.rampLightInBytes);
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (uint8_t byte : ramp) hash = (hash ^ byte) * 1099511628211ull;
  const auto same = rampByHash_.equal_range(hash);
  for (auto it = same.first; it != same.second; ++it)
    if (std::equal(ramp, ramp + kRowBytes,
                   rampRows_.begin() + std::ptrdiff_t(it->second * kRowBytes))) {
      paint.rampRow = it->second;
      return true;
    }
  if (rampRowsUsed_ >= kRampRows) {
    paint.rampRow = -2;  // no room: this paint draws with a ramp of its own from now on
    return false;
  }
  gfx::updateTexture(rampAtlas_, 0, rampRowsUsed_, 256, 1, gfx::PixelFormat::Rgba8, ramp);
  rampRows_.insert(rampRows_.end(), ramp, ramp + kRowBytes);
  rampByHash_.emplace(hash, rampRowsUsed_);
  paint.rampRow = rampRowsUsed_++;
  ++stats_.rampUploads;
  return true;
}

BitmapCacheEntry* GlRenderer::paintBitmap(Paint& paint) {
  const BitmapDef* def = paint.style ? paint.style->bitmap.get() : nullptr;
  BitmapCacheEntry* bmp = def ? bitmapEntry(*def) : nullptr;
  if (!bmp || bmp->failed) {
    paint.drawable = false;
    return nullptr;
  }
  if (!paint.bitmapResolved) {
    // The fill matrix maps bitmap pixels to shape space; the shader wants 0..1 texture space.
    Matrix inv;
    if (!invertMatrix(paint.style->matrix, inv)) {
      paint.drawable = false;
      return nullptr;
    }
    setFillMatrix(paint, inv, 1.0f / float(bmp->width), 1.0f / float(bmp->height));
    paint.bitmapResolved = true;
  }
  return bmp;
}

gfx::TextureFilter GlRenderer::bitmapFilter(const Paint& paint) const {
  // Low and medium quality never smooth bitmaps, best always does, high where the fill asks.
  const StageQuality q = params_.quality;
  const bool smooth = q == StageQuality::Best || (q == StageQuality::High && paint.smooth);
  return smooth ? gfx::TextureFilter::Linear : gfx::TextureFilter::Nearest;
}

int GlRenderer::batchBitmapUnit(BitmapCacheEntry& bmp, gfx::TextureFilter filter) {
  for (int i = 0; i < batchTextureCount_; ++i) {
    if (batchTextures_[i] != bmp.texture) continue;
    if (batchTextureFilters_[i] == int(filter)) return GlPrograms::kBatchFirstBitmapUnit + i;
    flushBatch();  // the pending draws sample it the other way
    break;
  }
  const int units =
      batch_.clipActive() ? GlPrograms::kClippedBitmapUnits : GlPrograms::kBatchBitmapUnits;
  if (batchTextureCount_ >= units) flushBatch();
  if (bmp.filter != int(filter)) {
    gfx::setTextureFilter(bmp.texture, filter);
    bmp.filter = int(filter);
  }
  batchTextures_[batchTextureCount_] = bmp.texture;
  batchTextureFilters_[batchTextureCount_] = int(filter);
  return GlPrograms::kBatchFirstBitmapUnit + batchTextureCount_++;
}

bool GlRenderer::preparePaint(Paint& paint, bool batched) {
  if (!paint.drawable) return false;
  if (paint.kind == FillKind::Bitmap) {
    BitmapCacheEntry* bmp = paintBitmap(paint);
    if (!bmp) return false;
    if (batched) return true;
    GpuState::instance().bindTexture(0, bmp->texture);
    const gfx::TextureFilter filter = bitmapFilter(paint);
    if (bmp->filter != int(filter)) {
      gfx::setTextureFilter(bmp->texture, filter);
      bmp->filter = int(filter);
    }
    return true;
  }
  if (batched) return paint.kind == FillKind::Solid || placeRamp(paint);
  if (paint.kind != FillKind::Solid) {
    const bool inBytes = rampLightInBytes(paint);
    if (!paint.rampTexture || paint.rampLightInBytes != inBytes) {
      uint8_t ramp[256 * 4];
      paint.rampLightInBytes = inBytes;
      buildRamp(paint.style->gradient, ramp, inBytes);
      if (!paint.rampTexture)
        paint.rampTexture = gfx::createTexture(256, 1, gfx::PixelFormat::Rgba8, ramp,
                                               gfx::TextureSampling{}, "swf render: gradient");
      else
        gfx::updateTexture(paint.rampTexture, 0, 0, 256, 1, gfx::PixelFormat::Rgba8, ramp);
      ++stats_.rampUploads;
    } else {
      GpuState::instance().bindTexture(0, paint.rampTexture);
    }
  }
  return true;
}

void GlRenderer::usePaint(const Paint& paint, const float mvp[16], const ColorTransform& cx,
                          const RGBA* colorOverride) {
  const GlProgram* prog = masking_ ? programs_.get(FillKind::Solid, Spread::Pad, false)
                                   : programs_.get(paint.kind, paint.spread, paint.repeat);
  if (!prog) return;
  useProgram(prog);
  gfx::setUniformMat4(prog->uMvp, mvp);
  if (prog->uFill >= 0) {
    float fill[9];
    sampledFill(paint, mvp, fill);
    gfx::setUniformMat3(prog->uFill, fill);
  }
  if (prog->uColor >= 0) {
    if (colorOverride)
      gfx::setUniform4(prog->uColor, colorOverride->r / 255.0f, colorOverride->g / 255.0f,
                       colorOverride->b / 255.0f, colorOverride->a / 255.0f);
    else
      gfx::setUniform4(prog->uColor, paint.color);
  }
  if (prog->uMul >= 0) gfx::setUniform4(prog->uMul, cx.mul);
  if (prog->uAdd >= 0)
    gfx::setUniform4(prog->uAdd, cx.add[0] / 255.0f, cx.add[1] / 255.0f, cx.add[2] / 255.0f,
                     cx.add[3] / 255.0f);
  if (prog->uFocal >= 0) gfx::setUniform(prog->uFocal, paint.focal);
}

bool GlRenderer::onScreen(const TwipsRect& b, const float mvp[16]) const {
  if (b.xMax <= b.xMin && b.yMax <= b.yMin) return true;  // no bounds given: draw
  // A few pixels of margin: strokes at least a pixel wide may pass the bounds.
  const float mx = 4.0f / viewportHalf_[0], my = 4.0f / viewportHalf_[1];
  int left = 0, right = 0, below = 0, above = 0;
  const float xs[2] = {float(b.xMin), float(b.xMax)}, ys[2] = {float(b.yMin), float(b.yMax)};
  for (float x : xs)
    for (float y : ys) {
      float cx = mvp[0] * x + mvp[4] * y + mvp[12];
      float cy = mvp[1] * x + mvp[5] * y + mvp[13];
      float w = mvp[3] * x + mvp[7] * y + mvp[15];
      if (!(w > 0)) return true;  // behind or degenerate: let GL clip it
      left += cx < -w * (1 + mx);
      right += cx > w * (1 + mx);
      below += cy < -w * (1 + my);
      above += cy > w * (1 + my);
    }
  return left < 4 && right < 4 && below < 4 && above < 4;
}

// --- drawing ---

void GlRenderer::drawShape(const ShapeDef& shape, const Matrix& matrix,
                           const ColorTransform& cxform, uint16_t ratio) {
  (void)ratio;  // a morph comes here as the shape in between for its ratio already
  if (!inDisplay_ || ignoredMaskShapes_ > 0) return;
  if (masking_) maskRecords_.push_back(MaskRecord{&shape, false, matrix, nullptr});
  drawShapeImpl(shape, matrix, cxform, nullptr);
}

void GlRenderer::drawShapeImpl(const ShapeDef& shape, const Matrix& matrix,
                               const ColorTransform& objectCxform, const RGBA* colorOverride) {
  if (!masking_ && blendDraw_ == BlendDraw::Nothing) return;
  const ColorTransform cxform = masking_ ? objectCxform : drawnCxform(objectCxform);
  float mvp[16];
  composeMvp(params_.matrix, matrix, mvp);
  const double scale = screenScale(mvp);
  if (!(scale > 0) || !std::isfinite(scale)) return;
  if (!onScreen(shape.bounds, mvp)) {
    ++stats_.frameCulled;
    return;
  }
  if (!masking_) noteExtent(shape.bounds, mvp);
  ShapeCacheEntry* entry = shapeEntry(shape);
  CachedMesh* mesh =
      meshFor(shape, *entry, scaleBucket(float(scale)), float(scale), nonScalingWidth(matrix), mvp);
  ++stats_.frameShapes;
  if (mesh->vbo) {
    // Merging needs w = 1 (the engine's orthographic projection); anything else draws directly.
    const bool affine = mvp[3] == 0 && mvp[7] == 0 && mvp[15] == 1;
    for (const MeshBatch& batch : mesh->batches) {
      if (masking_ && batch.isLine) continue;  // strokes do not count in a mask
      std::vector<Paint>& paints = batch.isLine ? entry->lines : entry->fills;
      if (batch.style == 0 || batch.style > paints.size()) continue;
      Paint& paint = paints[batch.style - 1];
      if (!masking_ && !paint.drawable) continue;
      // A mask's edge is sharp (stencil has no coverage): it takes the region itself, the
      // interior and the band's inner half drawn only for it, and leaves the fading band out.
      const uint32_t first = masking_ ? batch.firstVertex : batch.firstVertex + batch.maskVertices;
      const uint32_t count = masking_ ? batch.vertexCount - batch.fringeVertices
                                      : batch.vertexCount - batch.maskVertices;
      if (masking_ && batching_ && affine && !mesh->cpu.empty() && batchProgram()) {
        // A mask's shapes only mark the stencil (colour writes are off): any colour does, and
        // all the shapes of one mask level go in one call.
        static const float kMarked[4] = {1, 1, 1, 1};
        if (coverageMarking_) {
          coverage_.marks().addMarks(mesh->cpu.data(), first, count, mvp);
          continue;
        }
        if (batch_.vertices() + count > FillBatch::kMaxVertices || !batch_.hasPaintRoom())
          flushBatch();
        batch_.add(mesh->cpu.data(), first, count, mvp, kMarked, takeDepth(count, false));
        continue;
      }
      // A translucent stroke overlaps itself at joins, crossings and its fading edges; it paints
      // each pixel once, in the batch through the depth buffer, else through the stencil.
      const bool translucentStroke =
          batch.isLine && !masking_ &&
          (paint.kind != FillKind::Solid || solidAlpha(paint, cxform, colorOverride) < 1.0f);
      const bool canMerge =
          batching_ && !masking_ && affine && !mesh->cpu.empty() && batchProgram();
      const bool depthOnce = translucentStroke && canMerge && GpuState::instance().targetHasDepth();
      const bool strokeOnce = translucentStroke && !depthOnce && hasStencil_ && ignoredMasks_ == 0;
      if (canMerge && !strokeOnce && preparePaint(paint, true)) {
        // Whatever draws the batch early comes before a bitmap takes its unit.
        if (batch_.vertices() + count > FillBatch::kMaxVertices || !batch_.hasPaintRoom())
          flushBatch();
        const DepthRun depth = takeDepth(count, depthOnce);
        if (paint.kind == FillKind::Solid) {
          float rgba[4];
          solidColor(paint, cxform, colorOverride, rgba);
          batch_.add(mesh->cpu.data(), first, count, mvp, rgba, depth);
          continue;
        }
        const float rampVOrUnit =
            paint.kind == FillKind::Bitmap
                ? float(batchBitmapUnit(*paintBitmap(paint), bitmapFilter(paint)))
                : (float(paint.rampRow) + 0.5f) / float(kRampRows);
        VertexPaint painted = vertexPaint(paint, cxform, rampVOrUnit);
        float fill[9];
        sampledFill(paint, mvp, fill);
        painted.fill = fill;
        batch_.addPainted(mesh->cpu.data(), first, count, mvp, painted, depth);
        continue;
      }
      if (!paint.drawable && !masking_) continue;
      // Drawn alone, it can be clipped by the stencil only. The mask's shapes were drawn this
      // display, so their meshes are found in the cache: this shape's mesh stays where it is.
      if (coverageOpen_) convertCoverageMask();
      // The batch goes first: it binds the shared ramps where this paint binds its texture.
      flushBatch();
      if (!masking_ && !preparePaint(paint, false)) continue;
      bindMesh(mesh->vbo);
      usePaint(paint, mvp, cxform, colorOverride);
      if (strokeOnce) {
        drawOnce(first, count);
        continue;
      }
      gfx::drawArrays(gfx::Primitive::Triangles, int(first), int(count));
      ++stats_.drawCalls;
      ++stats_.frameDrawCalls;
    }
  }
  if (!cacheEnabled_) {
    dropMeshes(*entry);
    boundBuffer_ = 0;
  }
}

ColorTransform GlRenderer::drawnCxform(const ColorTransform& cx) const {
  ColorTransform drawn = cx;
  if (blendDraw_ == BlendDraw::Coverage) {
    // White at the object's own alpha: only where and how strongly it covers counts.
    for (int i = 0; i < 3; ++i) {
      drawn.mul[i] = 0;
      drawn.add[i] = 255;
    }
  }
  return drawn;
}

double GlRenderer::screenScale(const float mvp[16]) const {
  // On-screen pixels per twip along the most stretched direction.
  const double j00 = mvp[0] * viewportHalf_[0], j01 = mvp[4] * viewportHalf_[0];
  const double j10 = mvp[1] * viewportHalf_[1], j11 = mvp[5] * viewportHalf_[1];
  const double t = j00 * j00 + j01 * j01 + j10 * j10 + j11 * j11;
  const double det = j00 * j11 - j01 * j10;
  return std::sqrt(0.5 * (t + std::sqrt(std::max(0.0, t * t - 4 * det * det))));
}

float GlRenderer::nonScalingWidth(const Matrix& m) {
  // The shape's own scale into movie space, for strokes that keep their width through it.
  const double ownScale = std::sqrt(std::fabs(double(m.a) * m.d - double(m.b) * m.c));
  return ownScale > 1e-6 && std::isfinite(ownScale) ? float(1 / ownScale) : 1.0f;
}

void GlRenderer::solidColor(const Paint& paint, const ColorTransform& cx, const RGBA* colorOverride,
                            float out[4]) const {
  float c[4];
  if (colorOverride) {
    c[0] = colorOverride->r / 255.0f;
    c[1] = colorOverride->g / 255.0f;
    c[2] = colorOverride->b / 255.0f;
    c[3] = colorOverride->a / 255.0f;
  } else {
    for (int i = 0; i < 4; ++i) c[i] = paint.color[i];
  }
  // As the shaders do it: multiply and add in straight colour, clamped.
  for (int i = 0; i < 4; ++i)
    out[i] = std::clamp(c[i] * cx.mul[i] + cx.add[i] / 255.0f, 0.0f, 1.0f);
}

float GlRenderer::solidAlpha(const Paint& paint, const ColorTransform& cx,
                             const RGBA* colorOverride) const {
  float c[4];
  solidColor(paint, cx, colorOverride, c);
  return c[3];
}

void GlRenderer::sampledFill(const Paint& paint, const float mvp[16], float out[9]) const {
  std::copy(paint.fill, paint.fill + 9, out);
  const bool gradient = paint.kind == FillKind::Linear || paint.kind == FillKind::Radial ||
                        paint.kind == FillKind::Focal;
  if (!gradient || params_.quality == StageQuality::Low) return;
  // Above low quality Flash takes a gradient's colour at each pixel's top-left corner, where GL
  // interpolates at its centre: the fill is moved by the half pixel up and left, in shape twips.
  const double a = double(mvp[0]) * viewHalf_[0], c = double(mvp[4]) * viewHalf_[0];
  const double b = double(mvp[1]) * viewHalf_[1], d = double(mvp[5]) * viewHalf_[1];
  const double det = a * d - b * c;
  if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return;
  const double wx = -0.5, wy = 0.5;  // window pixels, y up
  const double sx = (d * wx - c * wy) / det, sy = (a * wy - b * wx) / det;
  out[6] += float(paint.fill[0] * sx + paint.fill[3] * sy);
  out[7] += float(paint.fill[1] * sx + paint.fill[4] * sy);
}

VertexPaint GlRenderer::vertexPaint(const Paint& paint, const ColorTransform& cx,
                                    float rampVOrUnit) const {
  VertexPaint v;
  switch (paint.kind) {
    case FillKind::Linear:
      v.kind = 1;
      break;
    case FillKind::Radial:
      v.kind = 2;
      break;
    case FillKind::Focal:
      v.kind = 3;
      break;
    default:
      v.kind = 4;
      break;
  }
  if (paint.kind == FillKind::Bitmap)
    v.spread = paint.repeat ? 1.0f : 0.0f;
  else
    v.spread = paint.spread == Spread::Repeat    ? 1.0f
               : paint.spread == Spread::Reflect ? 2.0f
                                                 : 0.0f;
  v.rampV = rampVOrUnit;
  v.focal = paint.focal;
  v.fill = paint.fill;
  for (int i = 0; i < 4; ++i) {
    v.mul[i] = cx.mul[i];
    v.add[i] = cx.add[i] / 255.0f;
  }
  return v;
}

DepthRun GlRenderer::takeDepth(uint32_t vertices, bool paintOnce) {
  DepthRun run;
  run.perTriangle = !paintOnce;
  const uint32_t span = std::min(run.span(vertices), depthLimit_);
  if (span > depthLimit_ - std::min(depthLimit_, depthNext_)) {
    flushBatch();
    if (GpuState::instance().targetHasDepth()) gfx::clearDepth();
    depthNext_ = 0;
    depthStaleBelow_ = layeredDepth_;
  }
  run.first = depthNext_;
  depthNext_ += span;
  return run;
}

void GlRenderer::refreshStaleDepth() {
  if (layeredDepth_ >= depthStaleBelow_) return;
  if (GpuState::instance().targetHasDepth()) gfx::clearDepth();
  depthStaleBelow_ = layeredDepth_;
}

void GlRenderer::clearStencilOnce() {
  if (stencilCleared_) return;
  gfx::clearStencil(0);
  stencilCleared_ = true;
}

void GlRenderer::drawOnce(uint32_t first, uint32_t count) {
  clearStencilOnce();
  GpuState& state = GpuState::instance();
  // Inside the masks in force and not yet painted: the top bit is clear.
  useStencil(StencilTest::Equal, maskDepth_, kStrokeBit, StencilAction::Invert);
  gfx::drawArrays(gfx::Primitive::Triangles, int(first), int(count));
  // The same triangles again, colourless, take the marks back out (only the top bit is written).
  state.setColorWrite(false);
  useStencil(StencilTest::Always, 0, kStrokeBit, StencilAction::Zero);
  gfx::drawArrays(gfx::Primitive::Triangles, int(first), int(count));
  state.setColorWrite(true);
  useMaskStencil();
  stats_.drawCalls += 2;
  stats_.frameDrawCalls += 2;
}

const GlProgram* GlRenderer::batchProgram() {
  const GlProgram* prog = programs_.batch();
  if (prog) batch_.setPaintCapacity(size_t(programs_.batchPaints()));
  return prog;
}

void GlRenderer::flushBatch() {
  if (batch_.empty()) {
    coverage_.nextCycle();  // nothing pending is clipped by the marks of closed masks
    return;
  }
  const GlProgram* prog = batch_.painted() ? nullptr : programs_.solidBatch();
  if (!prog) prog = programs_.batch();
  if (!prog) {
    // Without the merge program the solid draws are lost this once; later ones go directly.
    batch_.clear();
    batchTextureCount_ = 0;
    batching_ = false;
    return;
  }
  GpuState& state = GpuState::instance();
  const GlProgram* clipped = batch_.clipped() ? programs_.clippedBatch() : nullptr;
  if (clipped) {
    // The target may have changed size since the marks were made: the texture follows it (the
    // cycle's marks are all still there to draw).
    if (coverage_.ready()) coverage_.drawMarks(*prog);
    ++stats_.drawCalls;
    ++stats_.frameDrawCalls;
    prog = clipped;
  }
  useProgram(prog);
  state.enableVertexAttribs(FillBatch::kAttribMask);
  if (clipped) {
    float map[4];
    coverage_.clipMap(map);
    gfx::setUniform4(prog->uFill, map);
    state.bindTexture(GlPrograms::kClipUnit, coverage_.texture());
  }
  if (rampAtlas_) state.bindTexture(0, rampAtlas_);
  for (int i = 0; i < batchTextureCount_; ++i)
    state.bindTexture(GlPrograms::kBatchFirstBitmapUnit + i, batchTextures_[i]);
  batchTextureCount_ = 0;
  // Only batched draws that paint a stroke once test depth: the engine's and the renderer's own
  // single draws never touch it.
  const bool depth = state.targetHasDepth() && batch_.needsDepthTest();
  if (depth) state.setDepthTest(true);
  batch_.draw(prog->uPaints);
  if (depth) state.setDepthTest(false);
  coverage_.nextCycle();
  state.enableVertexAttribs(kAttribs);
  // Attributes 0 and 1 point into the batch's buffer with its own layout: rebind meshes.
  boundBuffer_ = 0;
  ++stats_.drawCalls;
  ++stats_.frameDrawCalls;
}

void GlRenderer::drawText(const TextDef& text, const Matrix& matrix, const ColorTransform& cxform,
                          GlyphProvider* glyphs) {
  if (!inDisplay_ || ignoredMaskShapes_ > 0) return;
  if (masking_) maskRecords_.push_back(MaskRecord{&text, true, matrix, glyphs});
  if (drawCachedText(text, matrix, cxform, glyphs)) return;
  drawTextImpl(text, matrix, cxform, glyphs);
}

template <typename GlyphFn>
bool GlRenderer::forEachGlyph(const TextDef& text, GlyphProvider* glyphs, size_t limit,
                              size_t& visited, GlyphFn&& fn) {
  visited = 0;
  for (const TextRecord& rec : text.records) {
    const FontDef* font = rec.font.get();
    if (!font) continue;
    const bool device = font->isDeviceFont();
    if (device && !glyphs) continue;
    const float em = device ? 1024.0f : float(font->emSize ? font->emSize : 1024);
    const float scale = float(rec.height) / em;
    float penX = float(rec.x);
    for (const GlyphEntry& g : rec.glyphs) {
      if (visited == limit) return false;
      ++visited;
      const ShapeDef* glyph = nullptr;
      if (!device) {
        if (g.index < font->glyphs.size()) glyph = font->glyphs[g.index].get();
      } else if (g.index < font->codes.size()) {
        glyph = deviceGlyph(*font, font->codes[g.index], *glyphs);
      }
      if (glyph) {
        Matrix place;
        place.a = scale;
        place.d = scale;
        place.tx = penX;
        place.ty = float(rec.y);
        fn(*glyph, place, rec);
      }
      penX += float(g.advance);
    }
  }
  return true;
}

void GlRenderer::reportGlyphLimit(const TextDef& text) {
  if (!glyphLimitReported_)
    engine::log("swf render: text %u stops at %zu glyphs drawn in one movie's frame",
                unsigned(text.id), kMaxGlyphsPerDisplay);
  glyphLimitReported_ = true;
}

void GlRenderer::drawTextImpl(const TextDef& text, const Matrix& matrix,
                              const ColorTransform& cxform, GlyphProvider* glyphs) {
  const Matrix base = matrix * text.matrix;
  size_t visited = 0;
  const bool whole =
      forEachGlyph(text, glyphs, kMaxGlyphsPerDisplay - glyphsDrawn_, visited,
                   [&](const ShapeDef& glyph, const Matrix& place, const TextRecord& rec) {
                     drawShapeImpl(glyph, base * place, cxform, &rec.color);
                   });
  glyphsDrawn_ += visited;
  if (!whole) reportGlyphLimit(text);
}

TextCacheEntry* GlRenderer::textEntry(const TextDef& text) {
  auto entry = std::static_pointer_cast<TextCacheEntry>(text.renderCache);
  if (entry && entry->rendererId == id_) return entry.get();
  auto fresh = std::make_shared<TextCacheEntry>();
  fresh->rendererId = id_;
  fresh->meshAccount = meshes_;
  for (const TextRecord& rec : text.records) fresh->glyphs += rec.glyphs.size();
  text.renderCache = fresh;
  return fresh.get();
}

CachedTextMesh* GlRenderer::textMesh(const TextDef& text, TextCacheEntry& entry, const Matrix& base,
                                     int bucket, GlyphProvider* glyphs) {
  const bool antialias = antialias_ && params_.quality != StageQuality::Low;
  const int levels = coverageLevels();
  for (CachedTextMesh& m : entry.meshes)
    if (m.bucket == bucket && m.antialiased == antialias && m.coverageLevels == levels &&
        m.deviceGlyphs == (glyphs != nullptr)) {
      m.lastUse = frame_;
      return &m;
    }
  CachedTextMesh built;
  built.bucket = bucket;
  built.antialiased = antialias;
  built.coverageLevels = levels;
  built.lastUse = frame_;
  built.deviceGlyphs = glyphs != nullptr;
  bool solidOnly = true;
  size_t visited = 0;
  const bool whole = forEachGlyph(
      text, glyphs, kMaxGlyphsPerDisplay, visited,
      [&](const ShapeDef& glyph, const Matrix& place, const TextRecord& rec) {
        if (!solidOnly) return;
        // The glyph's mesh as a glyph drawn alone would have it.
        const Matrix placed = base * place;
        float mvp[16];
        composeMvp(params_.matrix, placed, mvp);
        const double scale = screenScale(mvp);
        if (!(scale > 0) || !std::isfinite(scale)) return;
        ShapeCacheEntry* shape = shapeEntry(glyph);
        CachedMesh* mesh = meshFor(glyph, *shape, scaleBucket(float(scale)), float(scale),
                                   nonScalingWidth(placed), mvp);
        for (const MeshBatch& batch : mesh->batches) {
          const std::vector<Paint>& paints = batch.isLine ? shape->lines : shape->fills;
          if (batch.style == 0 || batch.style > paints.size()) continue;
          const Paint& paint = paints[batch.style - 1];
          if (!paint.drawable) continue;
          if (batch.isLine || paint.kind != FillKind::Solid) {
            solidOnly = false;
            return;
          }
          const uint32_t first = uint32_t(built.xyc.size() / 3);
          // What a shape draws: from past the part only masks take.
          const uint32_t drawn = batch.vertexCount - batch.maskVertices;
          const float* in = mesh->cpu.data() + size_t(batch.firstVertex + batch.maskVertices) * 3;
          for (uint32_t i = 0; i < drawn; ++i, in += 3) {
            built.xyc.push_back(place.a * in[0] + place.c * in[1] + place.tx);
            built.xyc.push_back(place.b * in[0] + place.d * in[1] + place.ty);
            built.xyc.push_back(in[2]);
          }
          if (!built.runs.empty() && built.runs.back().color == rec.color)
            built.runs.back().count += drawn;
          else
            built.runs.push_back(CachedTextMesh::Run{first, drawn, rec.color});
        }
      });
  if (!solidOnly) {
    entry.cacheable = false;
    return nullptr;
  }
  built.glyphs = visited;
  built.truncated = !whole;
  ++stats_.textMeshBuilds;
  built.xyc.shrink_to_fit();
  built.bytes = built.xyc.size() * sizeof(float) + built.runs.size() * sizeof(CachedTextMesh::Run);
  meshes_->bytes += built.bytes;
  if (entry.meshes.size() == kTextMeshesPerText) {
    // A text drawn at more scales than that gives up the one drawn least recently.
    auto oldest = std::min_element(
        entry.meshes.begin(), entry.meshes.end(),
        [](const CachedTextMesh& x, const CachedTextMesh& y) { return x.lastUse < y.lastUse; });
    meshes_->bytes -= oldest->bytes;
    entry.meshes.erase(oldest);
  }
  entry.meshes.push_back(std::move(built));
  return &entry.meshes.back();
}

bool GlRenderer::drawCachedText(const TextDef& text, const Matrix& matrix,
                                const ColorTransform& objectCxform, GlyphProvider* glyphs) {
  // Without anti-aliasing every glyph's mesh is made for its own place on the screen.
  const bool exactPixels = !antialias_ || params_.quality == StageQuality::Low;
  if (!batching_ || !cacheEnabled_ || masking_ || blendDraw_ == BlendDraw::Nothing || exactPixels ||
      !batchProgram())
    return false;
  const Matrix base = matrix * text.matrix;
  float mvp[16];
  composeMvp(params_.matrix, base, mvp);
  const double scale = screenScale(mvp);
  if (!(mvp[3] == 0 && mvp[7] == 0 && mvp[15] == 1) || !(scale > 0) || !std::isfinite(scale))
    return false;
  // Off screen, it is culled glyph by glyph.
  if (!onScreen(text.bounds, mvp)) return false;
  TextCacheEntry* entry = textEntry(text);
  if (!entry->cacheable) return false;
  // The cached glyphs must fit what this display may still draw; else glyph by glyph up to it.
  const size_t room = kMaxGlyphsPerDisplay - glyphsDrawn_;
  if (std::min(entry->glyphs, kMaxGlyphsPerDisplay) > room) return false;
  CachedTextMesh* mesh = textMesh(text, *entry, base, scaleBucket(float(scale)), glyphs);
  if (!mesh) return false;
  const ColorTransform cxform = drawnCxform(objectCxform);
  for (const CachedTextMesh::Run& run : mesh->runs) {
    float rgba[4];
    solidColor(Paint(), cxform, &run.color, rgba);
    if (batch_.vertices() + run.count > FillBatch::kMaxVertices || !batch_.hasPaintRoom())
      flushBatch();
    batch_.add(mesh->xyc.data(), run.first, run.count, mvp, rgba, takeDepth(run.count, false));
  }
  stats_.frameShapes += uint32_t(mesh->glyphs);
  glyphsDrawn_ += mesh->glyphs;
  if (mesh->truncated) reportGlyphLimit(text);
  return true;
}

// --- blend modes ---

void GlRenderer::pushBlendMode(BlendMode mode, const TwipsRect& b) {
  if (!inDisplay_) return;
  BlendLevel level;
  level.mode = mode;
  // Erase and alpha need a layer below them to act on; without one they show nothing, and
  // their content need not be drawn into a layer of its own.
  const bool inert = (mode == BlendMode::Erase || mode == BlendMode::Alpha) && layeredDepth_ == 0;
  LayerRequest request = layerRequest(b);
  request.blended = true;
  openLevel(level, mode != BlendMode::Normal && !inert, &request);
}

void GlRenderer::addFilterReach(const FilterList& filters, TwipsRect& b) const {
  float reach[2];
  FilterPasses::reach(filters, filterScale_[0], filterScale_[1], reach);
  if (reach[0] == 0 && reach[1] == 0) return;
  // View pixels per twip along the view's most shrinking direction: the smallest singular value
  // of its 2x2 part (the product of both over the largest).
  const float* m = viewMatrix_;
  const double a = m[0] * viewHalf_[0], c = m[4] * viewHalf_[0];
  const double e = m[1] * viewHalf_[1], d = m[5] * viewHalf_[1];
  const double sum = a * a + c * c + e * e + d * d, det = std::fabs(a * d - c * e);
  const double largest =
      std::sqrt(0.5 * (sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))));
  const double twips = det > 0 ? std::max(reach[0], reach[1]) * largest / det : HUGE_VAL;
  // Hostile reaches and degenerate views grow it to the range the bounds are kept in.
  constexpr double kFar = 1e9;
  const double grow = twips < kFar ? std::ceil(twips) : kFar;
  auto moved = [&](Twips v, double by) { return Twips(std::clamp(double(v) + by, -kFar, kFar)); };
  b = TwipsRect{moved(b.xMin, -grow), moved(b.xMax, grow), moved(b.yMin, -grow),
                moved(b.yMax, grow)};
}

GlRenderer::LayerRequest GlRenderer::layerRequest(const TwipsRect& b, const Matrix& matrix) const {
  // The object's bounds in view pixels, from the view's own matrix (layers open below map onto
  // the same pixels).
  LayerRequest request{
      {1e30f, 1e30f}, {-1e30f, -1e30f}, b.xMax > b.xMin && b.yMax > b.yMin, {0, 0}, false};
  const float xs[2] = {float(b.xMin), float(b.xMax)}, ys[2] = {float(b.yMin), float(b.yMax)};
  const float* m = viewMatrix_;
  for (float lx : xs)
    for (float ly : ys) {
      const float x = matrix.a * lx + matrix.c * ly + matrix.tx;
      const float y = matrix.b * lx + matrix.d * ly + matrix.ty;
      const float w = m[3] * x + m[7] * y + m[15];
      if (!(w > 0)) request.known = false;  // behind the eye: no box to grow
      for (int k = 0; k < 2 && request.known; ++k) {
        const float px =
            ((m[k] * x + m[4 + k] * y + m[12 + k]) / w + 1) * viewHalf_[k] + originShift_[k];
        request.objectMin[k] = std::min(request.objectMin[k], px);
        request.objectMax[k] = std::max(request.objectMax[k], px);
      }
    }
  return request;
}

bool GlRenderer::maskedBox(float lo[2], float hi[2]) const {
  if (masking_ || maskDepth_ <= 0 || size_t(maskDepth_) > maskLevels_.size()) return false;
  lo[0] = lo[1] = -1e30f;
  hi[0] = hi[1] = 1e30f;
  for (size_t level = maskLevels_.size() - size_t(maskDepth_); level < maskLevels_.size();
       ++level) {
    const size_t end =
        level + 1 < maskLevels_.size() ? maskLevels_[level + 1] : maskRecords_.size();
    float levelLo[2] = {1e30f, 1e30f}, levelHi[2] = {-1e30f, -1e30f};
    for (size_t i = maskLevels_[level]; i < end; ++i) {
      const MaskRecord& r = maskRecords_[i];
      // A text's glyphs (device fonts above all) may reach past its bounds.
      if (r.text) return false;
      const LayerRequest box = layerRequest(static_cast<const ShapeDef*>(r.def)->bounds, r.matrix);
      if (!box.known) return false;
      for (int k = 0; k < 2; ++k) {
        levelLo[k] = std::min(levelLo[k], box.objectMin[k]);
        levelHi[k] = std::max(levelHi[k], box.objectMax[k]);
      }
    }
    // The stencil marks pixel centres inside the shapes; two pixels more stand for a bitmap
    // origin's move since they were marked.
    for (int k = 0; k < 2; ++k) {
      lo[k] = std::max(lo[k], levelLo[k] - 2);
      hi[k] = std::min(hi[k], levelHi[k] + 2);
    }
  }
  return true;
}

void GlRenderer::clipToMasks(LayerRequest& request) const {
  // Outside the masks in force the composite changes nothing (it is drawn inside their
  // stencil), and a blend reads no pixel but its own: the layer need not reach there.
  float lo[2], hi[2];
  if (!request.known || !maskedBox(lo, hi)) return;
  for (int k = 0; k < 2; ++k) {
    request.objectMin[k] = std::max(request.objectMin[k], lo[k]);
    request.objectMax[k] = std::min(request.objectMax[k], hi[k]);
  }
}

void GlRenderer::pushFilters(const FilterList& filters, const TwipsRect& b) {
  if (!inDisplay_) return;
  BlendLevel level;
  level.filters = &filters;
  LayerRequest request = layerRequest(b);
  FilterPasses::reach(filters, filterScale_[0], filterScale_[1], request.reach);
  openLevel(level, true, &request);
}

bool GlRenderer::pushBitmapCache(const TwipsRect& b, const ColorTransform& cxform) {
  if (!inDisplay_ || masking_ || cxform.add[3] > 0 || blendDepth_ >= kMaxBlendDepth) return false;
  BlendLevel level;
  level.cached = true;
  level.cxform = cxform;
  const LayerRequest request = layerRequest(b);
  if (!request.known) return false;
  openLevel(level, true, &request);
  if (blendLevels_[blendDepth_ - 1].layered) return true;
  popBlendMode();  // no layer: the caller draws through the transform itself
  return false;
}

void GlRenderer::popBitmapCache() { popBlendMode(); }

void GlRenderer::pushBitmapOrigin(const Matrix& matrix) {
  if (!inDisplay_) return;
  const int slot = originDepth_++;
  if (slot >= kMaxOriginDepth) return;
  originStack_[slot][0] = originShift_[0];
  originStack_[slot][1] = originShift_[1];
  const float* v = viewMatrix_;
  if (params_.quality != StageQuality::Low || v[3] != 0 || v[7] != 0 || v[15] != 1) return;
  // The object's origin in view pixels as Flash counts them (y down the screen), without the
  // tie lift; a hair's allowance keeps a whole pixel whole through the float matrix.
  const double x =
      (v[0] * matrix.tx + v[4] * matrix.ty + v[12] + 1) * viewHalf_[0] + originShift_[0];
  const double yUp = (v[1] * matrix.tx + v[5] * matrix.ty + v[13] + 1) * viewHalf_[1] +
                     originShift_[1] - kTieLiftPixels;
  const double y = 2.0 * viewHalf_[1] - yUp;
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  constexpr double kWhole = 1e-3;
  const double dx = std::floor(x + kWhole) + 0.5 - x, dy = std::floor(y + kWhole) + 0.5 - y;
  flushBatch();  // what is pending was placed with the matrix before
  originShift_[0] += float(dx);
  originShift_[1] -= float(dy);
  frameTarget();
}

void GlRenderer::popBitmapOrigin() {
  if (!inDisplay_ || originDepth_ == 0) return;
  const int slot = --originDepth_;
  if (slot >= kMaxOriginDepth) return;
  if (originStack_[slot][0] == originShift_[0] && originStack_[slot][1] == originShift_[1]) return;
  flushBatch();
  originShift_[0] = originStack_[slot][0];
  originShift_[1] = originStack_[slot][1];
  frameTarget();
}

void GlRenderer::popFilters() { popBlendMode(); }

bool GlRenderer::pushLayer(const LayerRequest* request) {
  if (!request) return layers_.push();
  if (!request->blended)
    return layers_.pushFiltered(request->objectMin, request->objectMax, request->known,
                                request->reach);
  LayerRequest clipped = *request;
  clipToMasks(clipped);
  return layers_.pushBlended(clipped.objectMin, clipped.objectMax, clipped.known);
}

void GlRenderer::openLevel(BlendLevel level, bool wantLayer, const LayerRequest* request) {
  if (coverageOpen_) convertCoverageMask();  // layers and their composite know only the stencil
  flushBatch();                              // what came before is composited the way it was
  if (wantLayer && layersEnabled_ && blendDepth_ < kMaxBlendDepth && ignoredMasks_ == 0 &&
      pushLayer(request)) {
    level.layered = true;
    level.layerRect = layers_.targetRect();
    frameTarget();
    level.maskDepth = maskDepth_;
    level.ignoredMasks = ignoredMasks_;
    level.stencilCleared = stencilCleared_;
    level.hasStencil = hasStencil_;
    // The layer starts empty with a clear stencil: masks inside it count from none; the masks
    // in force below clip the layer when it is composited.
    maskDepth_ = 0;
    stencilCleared_ = true;
    hasStencil_ = layers_.layerHasStencil();
    GpuState::instance().setStencilEnabled(false);
    ++layeredDepth_;
  }
  if (blendDepth_ < kMaxBlendDepth) blendLevels_[blendDepth_] = level;
  ++blendDepth_;
  applyBlend();
}

void GlRenderer::popBlendMode() {
  if (!inDisplay_ || blendDepth_ == 0) return;
  flushBatch();
  --blendDepth_;
  if (blendDepth_ < kMaxBlendDepth && blendLevels_[blendDepth_].layered) {
    const BlendLevel& level = blendLevels_[blendDepth_];
    --layeredDepth_;
    maskDepth_ = level.maskDepth;
    ignoredMasks_ = level.ignoredMasks;
    stencilCleared_ = level.stencilCleared;
    hasStencil_ = level.hasStencil;
    // The masks in force below clip the composite.
    GpuState::instance().setColorWrite(true);
    useMaskStencil();
    if (level.filters)
      layers_.popFiltered(*level.filters, filterScale_[0], filterScale_[1], level.extent());
    else if (level.cached)
      layers_.popTransformed(level.cxform);
    else
      layers_.pop(level.mode);
    frameTarget();
    refreshStaleDepth();
    boundBuffer_ = 0;
    stats_.drawCalls += 1;
    stats_.frameDrawCalls += 1;
  }
  applyBlend();
}

void GlRenderer::frameTarget() {
  const gfx::IntRect& rect = layers_.targetRect();
  viewportHalf_[0] = std::max(1, rect.width) * 0.5f;
  viewportHalf_[1] = std::max(1, rect.height) * 0.5f;
  // View clip space to the target's: scaled by the sizes' ratio, moved by its origin.
  for (int k = 0; k < 2; ++k) {
    const float scale = viewHalf_[k] / viewportHalf_[k];
    const float shift =
        (viewHalf_[k] + originShift_[k] - float(k == 0 ? rect.x : rect.y)) / viewportHalf_[k] - 1;
    for (int col = 0; col < 4; ++col)
      params_.matrix[col * 4 + k] =
          viewMatrix_[col * 4 + k] * scale + shift * viewMatrix_[col * 4 + 3];
  }
}

// What a filter reads is the object's extent in whole pixels of its layer.
void GlRenderer::noteExtent(const TwipsRect& b, const float mvp[16]) {
  const gfx::IntRect& target = layers_.targetRect();
  for (int i = std::min(blendDepth_, kMaxBlendDepth) - 1; i >= 0; --i) {
    BlendLevel& level = blendLevels_[i];
    if (!level.filters || !level.layered) continue;
    const float xs[2] = {float(b.xMin), float(b.xMax)}, ys[2] = {float(b.yMin), float(b.yMax)};
    for (float x : xs)
      for (float y : ys) {
        const float w = mvp[3] * x + mvp[7] * y + mvp[15];
        if (!(w > 0)) continue;
        const float px =
            ((mvp[0] * x + mvp[4] * y + mvp[12]) / w + 1) * viewportHalf_[0] + float(target.x);
        const float py =
            ((mvp[1] * x + mvp[5] * y + mvp[13]) / w + 1) * viewportHalf_[1] + float(target.y);
        level.extentMin[0] = std::min(level.extentMin[0], px);
        level.extentMin[1] = std::min(level.extentMin[1], py);
        level.extentMax[0] = std::max(level.extentMax[0], px);
        level.extentMax[1] = std::max(level.extentMax[1], py);
      }
  }
}

engine::graphics::IntRect GlRenderer::BlendLevel::extent() const {
  engine::graphics::IntRect r;
  if (!(extentMax[0] > extentMin[0]) || !(extentMax[1] > extentMin[1])) return r;
  // Bounded by the layer, so the casts stay in range. Within 1/64 pixel counts as on a pixel
  // edge (rounding in the layer's matrix, the view's tie-breaking lift).
  const float w = float(layerRect.width), h = float(layerRect.height);
  const float ox = float(layerRect.x) - 1.0f / 64, oy = float(layerRect.y) - 1.0f / 64;
  const float x0 = std::floor(std::clamp(extentMin[0] - ox, 0.0f, w));
  const float y0 = std::floor(std::clamp(extentMin[1] - oy, 0.0f, h));
  r.x = int(x0);
  r.y = int(y0);
  r.width = int(std::ceil(std::clamp(extentMax[0] - ox - 1.0f / 32, 0.0f, w)) - x0);
  r.height = int(std::ceil(std::clamp(extentMax[1] - oy - 1.0f / 32, 0.0f, h)) - y0);
  return r;
}

// Shapes are blended one by one only under a level that has no layer: the innermost such mode
// that acts on colour decides. Inside a layer every shape draws normally.
void GlRenderer::applyBlend() {
  BlendMode mode = BlendMode::Normal;
  for (int i = std::min(blendDepth_, kMaxBlendDepth) - 1; i >= 0; --i) {
    const BlendLevel& level = blendLevels_[i];
    if (level.layered) break;
    if (level.mode != BlendMode::Layer && level.mode != BlendMode::Normal) {
      mode = level.mode;
      break;
    }
  }
  blendDraw_ = applyBlendMode(mode, hasMinMax_, layeredDepth_ > 0);
}

// --- masks ---

bool GlRenderer::coverageMaskAllowed() {
  // Straight on the target, with every shape of the mask merged (w = 1), a stencil to move to
  // and blending that keeps the largest value; the texture the size of the target.
  const float* m = params_.matrix;
  if (!coverageMasks_ || masking_ || coverageOpen_ || maskDepth_ > 0 || ignoredMasks_ > 0 ||
      layeredDepth_ > 0 || !hasStencil_ || !hasMinMax_ || !batching_ || !cacheEnabled_ ||
      m[3] != 0 || m[7] != 0 || m[15] != 1 || !batchProgram() || !programs_.clippedBatch())
    return false;
  return coverage_.ready();
}

void GlRenderer::beginMask() {
  if (!inDisplay_) return;
  if (coverageMaskAllowed()) {
    FillBatch& marks = coverage_.marks();
    marks.setPaintCapacity(size_t(programs_.batchPaints()));
    if (!marks.hasPaintRoom() || marks.vertices() >= FillBatch::kMaxVertices) flushBatch();
    coverage_.begin();
    maskLevels_.push_back(maskRecords_.size());
    coverageOpen_ = coverageMarking_ = masking_ = true;
    return;
  }
  // A mask inside a coverage mask: both go to the stencil.
  if (coverageOpen_ && !masking_) convertCoverageMask();
  flushBatch();  // what came before is not clipped by this mask
  if (masking_ || !hasStencil_ || maskDepth_ >= kMaxMaskDepth || ignoredMasks_ > 0) {
    // Without a stencil level to spare (or among another mask's shapes) the mask clips nothing:
    // its own shapes are skipped and its content is drawn as if it were not masked (inside a
    // mask's shapes, it adds to them).
    if (ignoredMasks_ == 0 && !masking_)
      engine::log("swf render: mask %s; content drawn unclipped",
                  hasStencil_ ? "nested too deep" : "needs a stencil buffer");
    ++ignoredMasks_;
    ++ignoredMaskShapes_;
    return;
  }
  clearStencilOnce();
  maskLevels_.push_back(maskRecords_.size());
  GpuState::instance().setColorWrite(false);
  // Only inside the masks already in force; a pixel covered twice is counted once because
  // after the first increment it no longer equals the old level.
  useStencil(StencilTest::Equal, maskDepth_, 0xFF, StencilAction::Increment);
  ++maskDepth_;
  masking_ = true;
}

void GlRenderer::endMaskShapes() {
  if (!inDisplay_) return;
  if (coverageMarking_ && ignoredMasks_ == 0) {
    coverageMarking_ = masking_ = false;
    // No channel left: the pending batch is drawn and the mask takes a fresh one.
    if (!coverage_.assign(viewportHalf_)) {
      flushBatch();
      coverage_.assign(viewportHalf_);
    }
    // The clipping program has a bitmap unit less.
    if (batchTextureCount_ > GlPrograms::kClippedBitmapUnits) flushBatch();
    batch_.setClip(coverage_.clip());
    return;
  }
  if (ignoredMasks_ > 0) {
    if (ignoredMaskShapes_ > 0) --ignoredMaskShapes_;
    return;
  }
  flushBatch();
  if (!masking_) return;
  masking_ = false;
  GpuState::instance().setColorWrite(true);
  useMaskStencil();
}

void GlRenderer::popMask() {
  if (!inDisplay_) return;
  if (ignoredMasks_ == 0 && maskDepth_ == 0 && coverageOpen_) {
    closeCoverageMask();  // its content stays pending, clipped by its marks
    return;
  }
  if (ignoredMasks_ > 0) {
    --ignoredMasks_;
    return;
  }
  flushBatch();  // the masked content is drawn while the mask still holds
  if (maskDepth_ == 0 || maskLevels_.empty()) return;
  masking_ = false;
  // Undo this level: the same shapes again, decrementing where they incremented.
  const size_t start = maskLevels_.back();
  maskLevels_.pop_back();
  GpuState::instance().setColorWrite(false);
  useStencil(StencilTest::Equal, maskDepth_, 0xFF, StencilAction::Decrement);
  masking_ = true;  // mask mode: fills only, no colour
  replayMaskShapes(start);
  flushBatch();  // the undo, while the decrement holds
  masking_ = false;
  maskRecords_.resize(start);
  --maskDepth_;
  GpuState::instance().setColorWrite(true);
  useMaskStencil();
}

void GlRenderer::replayMaskShapes(size_t start) {
  const ColorTransform identity;
  for (size_t i = start; i < maskRecords_.size(); ++i) {
    const MaskRecord& r = maskRecords_[i];
    if (r.text)
      drawTextImpl(*static_cast<const TextDef*>(r.def), r.matrix, identity, r.glyphs);
    else
      drawShapeImpl(*static_cast<const ShapeDef*>(r.def), r.matrix, identity, nullptr);
  }
}

void GlRenderer::closeCoverageMask() {
  if (coverageMarking_) {
    // Popped before its shapes ended: it clips nothing, and its marks go.
    coverage_.abandon();
    masking_ = false;
  } else {
    coverage_.close();
  }
  batch_.setClip(0);
  coverageOpen_ = coverageMarking_ = false;
  if (!maskLevels_.empty()) {
    maskRecords_.resize(maskLevels_.back());
    maskLevels_.pop_back();
  }
}

void GlRenderer::convertCoverageMask() {
  const bool marking = coverageMarking_;
  // What it clipped so far is drawn through the coverage texture.
  flushBatch();
  coverage_.abandon();
  batch_.setClip(0);
  coverageOpen_ = coverageMarking_ = false;
  // The same shapes again as the first stencil level (the way beginMask marks one).
  clearStencilOnce();
  GpuState::instance().setColorWrite(false);
  useStencil(StencilTest::Equal, 0, 0xFF, StencilAction::Increment);
  maskDepth_ = 1;
  masking_ = true;
  replayMaskShapes(maskLevels_.back());
  if (marking) return;  // its remaining shapes mark the stencil as they come
  flushBatch();
  masking_ = false;
  GpuState::instance().setColorWrite(true);
  useMaskStencil();
}

void GlRenderer::useStencil(StencilTest test, int reference, unsigned writeMask,
                            StencilAction onPass) {
  gfx::StencilState s;
  s.enabled = true;
  s.test = test;
  s.reference = reference;
  s.writeMask = writeMask;
  s.onPass = onPass;
  GpuState::instance().setStencil(s);
}

void GlRenderer::useMaskStencil() {
  if (maskDepth_ == 0)
    GpuState::instance().setStencilEnabled(false);
  else
    useStencil(StencilTest::Equal, maskDepth_, 0xFF, StencilAction::Keep);
}

void GlRenderer::bindMesh(unsigned buffer) {
  if (boundBuffer_ == buffer) return;
  // Interleaved x, y, coverage.
  GpuState::instance().bindArrayBuffer(buffer);
  gfx::setVertexAttrib(0, 2, gfx::AttribType::Float, false, 12, 0);
  gfx::setVertexAttrib(1, 1, gfx::AttribType::Float, false, 12, 8);
  boundBuffer_ = buffer;
}

}  // namespace render
}  // namespace swf
