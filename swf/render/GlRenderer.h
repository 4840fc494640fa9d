// The player's OpenGL ES 2.0 renderer: shapes from cached meshes, gradient and bitmap fills,
// glyph text, colour transforms in the shaders and masks in the stencil buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/graphics/GpuState.h"
#include "swf/player/Renderer.h"
#include "swf/render/BlendState.h"
#include "swf/render/FillBatch.h"
#include "swf/render/GlPrograms.h"
#include "swf/render/LayerCompositor.h"
#include "swf/render/MaskCoverage.h"
#include "swf/render/RenderCache.h"

namespace swf {
namespace render {

// What the renderer did, for tests, benchmarks and diagnostics. Totals since creation plus the
// figures of the last display.
struct RenderStats {
  uint64_t tessellations = 0;   // shape meshes built (one per shape and scale bucket)
  uint64_t textureUploads = 0;  // bitmap characters uploaded
  uint64_t rampUploads = 0;     // gradient ramps uploaded
  uint64_t drawCalls = 0;
  uint64_t skippedCharacters = 0;  // bad shapes or bitmaps refused (each logged once)
  uint64_t meshEvictions = 0;      // meshes dropped to keep the cache within its memory
  uint64_t textMeshBuilds = 0;     // static texts' glyph meshes put together (per scale bucket)
  uint32_t frameDrawCalls = 0;
  uint32_t frameTessellations = 0;
  uint32_t frameShapes = 0;  // shapes and glyphs drawn (culled ones not counted)
  uint32_t frameCulled = 0;  // shapes whose bounds lay off screen
  // Pixels of the display's layers (blend, filter and bitmap cache groups) and of their
  // composites, filter passes not counted.
  int64_t frameLayerPixels = 0;
};

// Drives GL on the main thread inside beginDisplay/endDisplay with a context current.
//
// GL state: every change goes through the shared state cache (engine::graphics::GpuState), which
// also tells it the target's viewport and whether it has a stencil; nothing is read back from GL
// and nothing needs putting back. beginDisplay claims the state (flushing the engine's pending
// quads); during a display it binds its own programs, array buffers, textures on unit 0 and uses
// vertex attributes 0 and 1 only, blends premultiplied (ONE, ONE_MINUS_SRC_ALPHA) and uses the
// stencil buffer for masks (cleared at the first mask of a display). endDisplay leaves the
// stencil test off and colour writes on.
//
// A mask straight on the target (no mask, layer or filter around it) marks a coverage texture
// instead (MaskCoverage): its content joins the pending batch with the mask's clip, and the
// marks of all the batch's masks are drawn in one call just before it. Such a mask moves to the
// stencil when something inside it cannot be clipped that way (a nested mask, a layer, a draw
// of its own).
class GlRenderer : public Renderer, public engine::graphics::GpuDrawer {
 public:
  GlRenderer();
  ~GlRenderer() override;
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  void beginDisplay(const DisplayParams& params) override;
  void endDisplay() override;
  void drawShape(const ShapeDef& shape, const Matrix& matrix, const ColorTransform& cxform,
                 uint16_t ratio) override;
  void drawText(const TextDef& text, const Matrix& matrix, const ColorTransform& cxform,
                GlyphProvider* glyphs) override;
  // An object with a blend mode is drawn into a transparent layer of its own and the layer is
  // blended onto what lies below at the pop, as Flash composites it. The layer covers `bounds`
  // (all of the current target when they are unknown) within what can be seen, so a small
  // object costs a small layer and a small composite. Erase and alpha act only
  // inside such a layer (straight onto the stage Flash shows nothing of them). When no layer
  // can be had, each shape is blended as it is drawn (GL blend functions; difference, overlay
  // and hard light then draw normal).
  void pushBlendMode(BlendMode mode, const TwipsRect& bounds = TwipsRect{}) override;
  void popBlendMode() override;
  // Filters are drawn on a layer of the object's own, scaled with the view's pixels per stage
  // pixel; a convolution reads and writes the object's extent there. The layer covers `bounds`
  // grown by the filters' reach, past the view where the object lies partly outside it (within
  // the layer budget), so that what lies outside still blurs, shadows and glows into view.
  void pushFilters(const FilterList& filters, const TwipsRect& bounds = TwipsRect{}) override;
  void popFilters() override;
  // Grows `bounds` by the filters' reach at this display's scale, over enough twips that the
  // view's most shrinking direction still covers it.
  void addFilterReach(const FilterList& filters, TwipsRect& bounds) const override;
  // A layer over `bounds`, composited through `cxform`. Not taken (false) when the transform
  // adds alpha (it would show the layer's empty pixels), inside a mask or without a layer.
  bool pushBitmapCache(const TwipsRect& bounds, const ColorTransform& cxform) override;
  void popBitmapCache() override;
  // At low quality Flash draws a bitmap-cached object into a bitmap whose origin is the object's
  // own, cut down to whole pixels, sampling each pixel half a pixel up and left of its centre:
  // the drawing moves by the difference. Other qualities draw it where it lies.
  void pushBitmapOrigin(const Matrix& matrix) override;
  void popBitmapOrigin() override;
  void fillOpaqueBackground(const TwipsRect& bounds, const RGBA& color,
                            const ColorTransform& cxform) override;
  void beginMask() override;
  void endMaskShapes() override;
  void popMask() override;
  // GpuDrawer: the merged solid draws held back are drawn (another drawer takes over GL).
  void flushPending() override;

  const RenderStats& stats() const { return stats_; }
  // Decoded bitmap bytes held as textures, for one movie definition and for this renderer (in
  // the game: the process). A bitmap that would pass either limit is not drawn, with one
  // logged error per movie (or one for the renderer); what was uploaded stays.
  static constexpr size_t kDefaultMovieTextureBytes = 128u << 20;
  static constexpr size_t kDefaultTotalTextureBytes = 384u << 20;
  void setTextureLimits(size_t perMovie, size_t total) {
    movieTextureLimit_ = perMovie;
    totalTextureLimit_ = total;
  }
  size_t textureBytes() const { return textures_->bytes; }
  // What the shape meshes of this renderer may hold (CPU copies and vertex buffers); past it
  // the least recently drawn meshes go. A looping animation's meshes all stay within it.
  static constexpr size_t kDefaultMeshCacheBytes = 64u << 20;
  void setMeshCacheLimit(size_t bytes) { meshCacheLimit_ = bytes; }
  size_t meshCacheBytes() const { return meshes_->bytes; }
  // Glyphs of static text drawn in one display (one movie's frame); the rest of a text that
  // passes it is left out, logged once. Bounds what a text of millions of glyphs costs. A text
  // keeps its glyphs put together (up to this many) for the next frames.
  static constexpr size_t kMaxGlyphsPerDisplay = 16384;
  // Off: every draw tessellates anew (and drops the mesh after it); benchmarks show the
  // cache's worth with it. On by default.
  void setMeshCacheEnabled(bool enabled) { cacheEnabled_ = enabled; }
  // Whether the movie's background colour fills its frame rectangle (DisplayParams says which
  // colour). Off by default: a movie drawn as a node is an overlay on the engine's scene, and a
  // stage colour would hide what lies below. Tools that show a movie alone turn it on.
  void setDrawBackground(bool draw) { drawBackground_ = draw; }
  // Fills get a one-pixel coverage fringe for smooth edges (on by default). Changing it applies
  // to meshes made afterwards.
  void setAntialias(bool on) { antialias_ = on; }
  // Consecutive solid and gradient fills and strokes are merged into one draw call (on by default);
  // off, each style of each shape is a call of its own.
  void setBatching(bool on) { batching_ = on; }
  // Masks straight on the target mark a coverage texture, so that the content of many masks is
  // drawn in one call (on by default); off, every mask goes through the stencil, marked and
  // unmarked around its content.
  void setCoverageMasks(bool on) { coverageMasks_ = on; }
  // Depth indices handed out between clears of the depth buffer (FillBatch::kDepthIndices by
  // default); tests make it small to reach the clears.
  void setDepthIndexLimit(uint32_t indices) {
    depthLimit_ = std::max<uint32_t>(1, std::min(indices, FillBatch::kDepthIndices));
  }
  // Blended objects are drawn through layers (on by default); off, each shape blends as it is
  // drawn, which is what happens anyway when the driver gives no layer.
  void setLayersEnabled(bool on) { layersEnabled_ = on; }
  // Curve error allowed on screen, in pixels (0.25 by default).
  void setCurveTolerance(float pixels);
  // Deletes every GL object this renderer made that it still knows of (`contextAlive`, the
  // context current) or only forgets them (the context was lost, as on Android when the app
  // goes to the background: its names are gone and may be reused). Cache entries of live
  // definitions are rebuilt on their next draw either way.
  void releaseGl(bool contextAlive = true);

 private:
  struct MaskRecord {
    const CharacterDef* def = nullptr;
    bool text = false;
    Matrix matrix;
    GlyphProvider* glyphs = nullptr;
  };

  void drawShapeImpl(const ShapeDef& shape, const Matrix& matrix, const ColorTransform& cxform,
                     const RGBA* colorOverride);
  void drawTextImpl(const TextDef& text, const Matrix& matrix, const ColorTransform& cxform,
                    GlyphProvider* glyphs);
  // Calls fn(glyph shape, its place in text space, its record) for each glyph of the text up to
  // `limit` glyphs (`visited` counts them, missing glyphs too); false when it stopped there.
  template <typename GlyphFn>
  bool forEachGlyph(const TextDef& text, GlyphProvider* glyphs, size_t limit, size_t& visited,
                    GlyphFn&& fn);
  void reportGlyphLimit(const TextDef& text);
  // A static text drawn from its cached glyphs in text space, in one batched run per record
  // colour; false when it has to be drawn glyph by glyph (not batched, masking, more glyphs
  // than the display may still draw, glyphs that are not solid fills).
  bool drawCachedText(const TextDef& text, const Matrix& matrix, const ColorTransform& cxform,
                      GlyphProvider* glyphs);
  TextCacheEntry* textEntry(const TextDef& text);
  CachedTextMesh* textMesh(const TextDef& text, TextCacheEntry& entry, const Matrix& base,
                           int bucket, GlyphProvider* glyphs);
  static constexpr size_t kTextMeshesPerText = 4;
  // The colour transform as drawn: the blend may want coverage alone.
  ColorTransform drawnCxform(const ColorTransform& cx) const;
  // On-screen pixels per twip along the most stretched direction of `mvp`.
  double screenScale(const float mvp[16]) const;
  // What a non-scaling stroke's width is multiplied by under the shape's own matrix.
  static float nonScalingWidth(const Matrix& shapeMatrix);
  ShapeCacheEntry* shapeEntry(const ShapeDef& shape);
  CachedMesh* meshFor(const ShapeDef& shape, ShapeCacheEntry& entry, int bucket, float scale,
                      float nonScalingWidth, const float* mvp);
  // The fringes' coverage steps at this display's quality (0: smooth).
  int coverageLevels() const;
  // Where shape twips land in window pixels under `mvp`, for strokes with pixel hinting.
  PixelGridKey pixelGridOf(const float* mvp) const;
  void dropMesh(ShapeCacheEntry& entry, size_t index);
  void dropMeshes(ShapeCacheEntry& entry);
  // Drops least recently drawn meshes (not the one just added to `keep`) until the cache is
  // within its limit.
  // Drops a shape's least recently drawn low-quality mesh once it keeps too many placements.
  void forgetOldPlacements(ShapeCacheEntry& entry);
  void evictMeshes(const ShapeCacheEntry& keep);
  BitmapCacheEntry* bitmapEntry(const BitmapDef& bitmap);
  // Whether `bytes` more texture memory fit both limits; logs the first refusal of each.
  bool textureFits(size_t bytes, TextureAccount* movie, uint16_t bitmapId);
  TextureAccount* movieTextures();
  const ShapeDef* deviceGlyph(const FontDef& font, uint16_t code, GlyphProvider& provider);
  // Readies the paint's texture: bound for a draw of its own, or (`batched`) a gradient's ramp
  // placed in the shared ramp texture, a bitmap given a unit of the batch; false when it cannot
  // be drawn that way.
  bool preparePaint(Paint& paint, bool batched);
  // The paint's bitmap uploaded and its fill matrix resolved; null (the paint marked undrawable)
  // when the bitmap cannot be drawn.
  BitmapCacheEntry* paintBitmap(Paint& paint);
  engine::graphics::TextureFilter bitmapFilter(const Paint& paint) const;
  // The batch's unit for a bitmap sampled with `filter` (the batch is drawn first when all its
  // units are taken or it samples that bitmap the other way).
  int batchBitmapUnit(BitmapCacheEntry& bitmap, engine::graphics::TextureFilter filter);
  // Depth indices for an object of `vertices` vertices in the batch: one for all of them
  // (`paintOnce`) or one per triangle. Clears the depth buffer when the indices run out.
  DepthRun takeDepth(uint32_t vertices, bool paintOnce);
  // Puts the far plane back in a target whose depth is older than the last clear.
  void refreshStaleDepth();
  bool placeRamp(Paint& paint);
  void usePaint(const Paint& paint, const float mvp[16], const ColorTransform& cxform,
                const RGBA* colorOverride);
  bool onScreen(const TwipsRect& bounds, const float mvp[16]) const;
  void drawBackground();
  // The quad 0..1 through `mvp` in opaque `color` through `cx`, drawn at once.
  void fillUnitQuad(const float mvp[16], const RGBA& color, const ColorTransform& cx);
  void collectGarbage();
  void useProgram(const GlProgram* program);
  // Points attributes 0 and 1 at a mesh buffer (x, y, coverage) unless they point there already.
  void bindMesh(unsigned buffer);
  // Stencil on with this test against `reference` (all bits read), writing `writeMask` bits with
  // `onPass` where the test passes.
  void useStencil(engine::graphics::StencilTest test, int reference, unsigned writeMask,
                  engine::graphics::StencilAction onPass);
  // The stencil of the masks in force: off without masks, else equal to their depth.
  void useMaskStencil();
  void flushBatch();
  // The batch program (its paint table's size told to the batch), null when it cannot be had.
  const GlProgram* batchProgram();
  void clearStencilOnce();
  // Whether a mask beginning now can mark the coverage texture.
  bool coverageMaskAllowed();
  // The open coverage mask goes to the stencil: its shapes drawn again as a stencil level.
  void convertCoverageMask();
  void closeCoverageMask();
  // Draws the mask shapes recorded from `start` on (mask mode: the stencil set by the caller).
  void replayMaskShapes(size_t start);
  // Draws the triangles so that each pixel is painted once however often they overlap.
  void drawOnce(uint32_t first, uint32_t count);
  float solidAlpha(const Paint& paint, const ColorTransform& cx, const RGBA* colorOverride) const;
  VertexPaint vertexPaint(const Paint& paint, const ColorTransform& cx, float rampVOrUnit) const;
  // Whether a gradient's ramp is blended in whole bytes of light at this display's quality.
  bool rampLightInBytes(const Paint& paint) const;
  // The paint's shape-to-fill matrix as drawn under `mvp` (gradients sampled where Flash does).
  void sampledFill(const Paint& paint, const float mvp[16], float out[9]) const;
  void solidColor(const Paint& paint, const ColorTransform& cx, const RGBA* colorOverride,
                  float out[4]) const;

  uint64_t id_;
  std::shared_ptr<GlGarbage> garbage_;
  std::shared_ptr<TextureAccount> textures_ = std::make_shared<TextureAccount>();
  std::shared_ptr<MeshAccount> meshes_ = std::make_shared<MeshAccount>();
  std::vector<std::weak_ptr<ShapeCacheEntry>> shapeEntries_;
  size_t meshCacheLimit_ = kDefaultMeshCacheBytes;
  size_t glyphsDrawn_ = 0;  // in this display
  bool glyphLimitReported_ = false;
  size_t movieTextureLimit_ = kDefaultMovieTextureBytes;
  size_t totalTextureLimit_ = kDefaultTotalTextureBytes;
  GlPrograms programs_;
  RenderStats stats_;
  bool cacheEnabled_ = true;
  bool drawBackground_ = false;
  bool antialias_ = true;
  bool batching_ = true;
  FillBatch batch_;
  // Gradient ramps of batched fills, one 256-texel row for each distinct ramp (movies loaded more
  // than once share theirs); past the last row gradients draw one by one with ramps of their own.
  static constexpr int kRampRows = 512;
  unsigned rampAtlas_ = 0;
  int rampRowsUsed_ = 0;
  std::vector<uint8_t> rampRows_;                      // the rows' texels, to tell ramps apart
  std::unordered_multimap<uint64_t, int> rampByHash_;  // ramp texel hash -> row
  bool rampAtlasFailed_ = false;
  // Bitmaps the pending batch samples, on units kBatchFirstBitmapUnit on.
  unsigned batchTextures_[GlPrograms::kBatchBitmapUnits] = {};
  int batchTextureFilters_[GlPrograms::kBatchBitmapUnits] = {};
  int batchTextureCount_ = 0;
  // Next depth index of batched objects. They decrease only, across displays and targets: every
  // target's depth buffer holds values from before (or the far plane of its clear), which a new
  // object passes. When they run out the depth buffer is cleared and they start again; the
  // targets of open layers below then hold newer values and are cleared when drawn into again.
  uint32_t depthNext_ = 0;
  uint32_t depthLimit_ = FillBatch::kDepthIndices;
  int depthStaleBelow_ = 0;   // layered levels below this one need their depth cleared
  unsigned boundBuffer_ = 0;  // array buffer whose attribute pointers are set, 0: none known
  float tolerancePx_ = 0.25f;
  bool inDisplay_ = false;
  DisplayParams params_{};
  float viewportHalf_[2] = {1, 1};
  uint64_t frame_ = 0;
  unsigned quadBuffer_ = 0;
  bool hasStencil_ = false;
  bool stencilCleared_ = false;
  bool masking_ = false;                 // drawing mask shapes into the stencil buffer
  int maskDepth_ = 0;                    // masks in force (stencil reference)
  int ignoredMasks_ = 0;                 // masks beyond the stencil's reach, drawn unclipped
  int ignoredMaskShapes_ = 0;            // ignored masks whose own shapes are on: none are drawn
  std::vector<MaskRecord> maskRecords_;  // mask shapes of every open level, for the undo
  std::vector<size_t> maskLevels_;       // start of each level in maskRecords_
  MaskCoverage coverage_;
  bool coverageMasks_ = true;
  bool coverageOpen_ = false;     // the outermost mask marks the coverage texture
  bool coverageMarking_ = false;  // its shapes are being drawn
  // One open pushBlendMode; mask state of the target below while the object has a layer.
  struct BlendLevel {
    BlendMode mode = BlendMode::Normal;
    const FilterList* filters = nullptr;  // a filter level, not a blend mode
    bool cached = false;                  // a bitmap cache's group, composited through cxform
    ColorTransform cxform;
    bool layered = false;
    int maskDepth = 0, ignoredMasks = 0;
    bool stencilCleared = false, hasStencil = false;
    // Filter levels: what was drawn in them, in view pixels (y up), and where their layer lies.
    float extentMin[2] = {1e30f, 1e30f}, extentMax[2] = {-1e30f, -1e30f};
    engine::graphics::IntRect layerRect;
    // The extent in the layer's pixels.
    engine::graphics::IntRect extent() const;
  };
  static constexpr int kMaxBlendDepth = 32;
  BlendLevel blendLevels_[kMaxBlendDepth];
  int blendDepth_ = 0;    // open pushBlendMode calls (deeper ones beyond the array count too)
  int layeredDepth_ = 0;  // open levels that drew into a layer
  BlendDraw blendDraw_ = BlendDraw::Colour;
  LayerCompositor layers_;
  bool layersEnabled_ = true;
  bool hasMinMax_ = false;
  bool minMaxKnown_ = false;
  void applyBlend();
  // Opens a level, with a layer when `wantLayer`: over the object's box (`request`, view
  // pixels), grown by its filters' reach for a filter level, within the current target for a
  // blend level (`blended`); without a request one over the whole current target.
  struct LayerRequest {
    float objectMin[2], objectMax[2];
    bool known;
    float reach[2];
    bool blended;
  };
  void openLevel(BlendLevel level, bool wantLayer, const LayerRequest* request = nullptr);
  // Pushes the layer `request` asks for (null: one over the whole current target).
  bool pushLayer(const LayerRequest* request);
  // A layer request for an object over `bounds` (through `matrix` into movie space) whose
  // effects reach no further.
  LayerRequest layerRequest(const TwipsRect& bounds, const Matrix& matrix = Matrix()) const;
  // The view pixels the masks in force on the current target leave to be seen: the box their
  // shapes' bounds share. False when no mask is in force or a mask's extent is not known.
  bool maskedBox(float lo[2], float hi[2]) const;
  // A blend layer's request for an object of known extent cut to what the masks in force
  // leave.
  void clipToMasks(LayerRequest& request) const;
  // Points the display's matrix and pixel size at the current target (the top layer or the
  // view): drawing lands on the same view pixels in either.
  void frameTarget();
  // Widens the open filter levels' extents by a shape's bounds drawn through `mvp`.
  void noteExtent(const TwipsRect& bounds, const float mvp[16]);
  float filterScale_[2] = {1, 1};  // view pixels per stage pixel, x and y
  float viewMatrix_[16] = {};      // movie space to the view's clip space
  float viewHalf_[2] = {1, 1};     // half the view's size in pixels
  // View pixels (y up) the open bitmap origins move drawing by, and what each push replaced.
  static constexpr int kMaxOriginDepth = 32;
  float originShift_[2] = {0, 0};
  float originStack_[kMaxOriginDepth][2] = {};
  int originDepth_ = 0;  // open pushBitmapOrigin calls (deeper ones beyond the array count too)
};

}  // namespace render
}  // namespace swf
