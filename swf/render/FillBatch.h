// Runs of solid, gradient and bitmap fills merged into one GL call: their triangles are mapped to
// clip space on the CPU with their fill-space position and coverage; what paints them (colour
// and colour transform, gradient ramp row or bitmap unit) is one entry of a table sent as
// uniforms, which each vertex names; every vertex has a depth that makes each object paint a
// pixel once or every time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace swf {
namespace render {

// How the batch program colours a gradient or bitmap vertex.
struct VertexPaint {
  float kind = 1;    // 1 linear, 2 radial, 3 focal radial, 4 bitmap
  float spread = 0;  // gradients: 0 pad, 1 repeat, 2 reflect; bitmaps: 1 repeating, 0 clipped
  float rampV = 0;   // gradients: texture coordinate of the ramp's row centre; bitmaps: the unit
  float focal = 0;
  const float* fill = nullptr;  // column-major mat3, shape space -> gradient space or bitmap uv
  float mul[4] = {1, 1, 1, 1};  // colour transform, straight colour
  float add[4] = {0, 0, 0, 0};  // 0..1
};

// Where an object's triangles lie in depth. The batch is drawn with the depth test LESS and depth
// writes, and every depth index lies nearer than all before it: an object whose triangles share
// one index paints each pixel once however often they overlap (a translucent stroke's joins and
// fading edges), one with an index per triangle paints every triangle as drawn.
struct DepthRun {
  uint32_t first = 0;
  bool perTriangle = true;
  // Indices taken by `vertices` vertices.
  uint32_t span(uint32_t vertices) const { return perTriangle ? (vertices + 2) / 3 : 1; }
};

class FillBatch {
 public:
  FillBatch();
  ~FillBatch() = default;
  FillBatch(const FillBatch&) = delete;
  FillBatch& operator=(const FillBatch&) = delete;

  // Paint entries one draw may hold (the table's uniform vectors: three an entry). Set by the
  // program (its table's size) before anything is added.
  void setPaintCapacity(size_t entries) { paintCapacity_ = entries; }
  // Appends `count` vertices from `first` of an interleaved x, y, coverage array (twips),
  // mapped by the 2D affine part of `mvp`, in `rgba` (straight alpha, 0..1, transform done).
  void add(const float* xyc, uint32_t first, uint32_t count, const float mvp[16],
           const float rgba[4], DepthRun depth);
  // The same for a gradient or bitmap fill.
  void addPainted(const float* xyc, uint32_t first, uint32_t count, const float mvp[16],
                  const VertexPaint& paint, DepthRun depth);
  // Vertices added from now on are drawn only where the coverage texture holds `clip` (0: no
  // clip; else channel * 256 + id, see MaskCoverage). Stays set until changed.
  void setClip(int clip) { clipOffset_ = float(clip) * kClipStride; }
  // Whether a vertex with a clip is in the batch (it then needs the clipping program).
  bool clipped() const { return clipped_; }
  bool clipActive() const { return clipped_ || clipOffset_ != 0; }

  // Mask marks for the coverage texture: a fresh paint entry (no colour yet) that the marks added
  // after it use, at full coverage. Returns the first vertex of the new marks.
  size_t beginMarks();
  void addMarks(const float* xyc, uint32_t first, uint32_t count, const float mvp[16]);
  // The colour of the last paint entry (the marks begun last).
  void setLastPaintColor(const float rgba[4]);
  // Clip-space box of the vertices from `first` on; false when there are none.
  bool clipBounds(size_t first, float lo[2], float hi[2]) const;
  // Drops the vertices before `first` (those after it use only the last paint entry, which
  // becomes the first), or those from `first` on.
  void keepFrom(size_t first);
  void truncate(size_t first) { used_ = std::min(used_, first * kFloatsPerVertex); }

  bool empty() const { return used_ == 0; }
  size_t vertices() const { return used_ / kFloatsPerVertex; }
  // Whether an object with a paint of its own may still be added (else the batch is drawn first).
  bool hasPaintRoom() const { return paints_.size() < paintCapacity_ * kFloatsPerPaint; }
  // Draws what was collected with the program in use (GlPrograms::batch(), or solidBatch() when
  // nothing is painted; its paint table at `paintsUniform`, attributes 0 and 1 enabled, the ramp
  // texture on unit 0, the bitmaps on theirs) and empties the batch unless `keep`. Leaves its
  // buffer bound.
  void draw(int paintsUniform, bool keep = false);
  // Forgets the GL buffer (the context is going or gone); `deleteIt` when it is still current.
  void releaseGl(bool deleteIt);
  void clear() {
    used_ = 0;
    paints_.clear();
    paintOnce_ = false;
    painted_ = false;
    clipped_ = false;
  }
  // Whether an object that paints each pixel once is in the batch: only then is it drawn with
  // the depth test (objects with an index per triangle pass it anyway, being nearer than all
  // before them).
  bool needsDepthTest() const { return paintOnce_; }
  // Whether a gradient or bitmap fill is in the batch: without one, the solid program draws it.
  bool painted() const { return painted_; }
  unsigned buffer() const { return vbo_; }

  // Clip z of a depth index: steps of 2^-20 down from the far plane, exact in a float and eight
  // steps apart in a 24-bit depth buffer.
  static float depthOf(uint32_t index) { return 1.0f - float(index + 1) * (1.0f / 1048576); }
  // Depth indices available between clears of the depth buffer.
  static constexpr uint32_t kDepthIndices = (1u << 21) - 2;

  // Clip x, y, z; fill-space x, y (0 for solids), coverage and paint entry.
  static constexpr size_t kFloatsPerVertex = 7;
  // Colour (solid: the transformed colour; painted: the transform's multiplier); the transform's
  // addend; kind, spread, ramp row or unit, focal point.
  static constexpr size_t kFloatsPerPaint = 12;
  static constexpr unsigned kAttribMask = 0x3;  // attributes 0 and 1
  // Past this many vertices the caller draws the batch before adding more.
  static constexpr size_t kMaxVertices = 1 << 18;
  // A vertex's paint entry and clip share one float: entry + clip * kClipStride (entries stay
  // below GlPrograms::kMaxBatchPaints).
  static constexpr float kClipStride = 1024;

 private:
  float* append(uint32_t count);
  // Appends `count` solid vertices naming `paint`, their coverage all 1 when `fullCoverage`.
  void appendSolid(const float* xyc, uint32_t first, uint32_t count, const float mvp[16],
                   DepthRun depth, float paint, bool fullCoverage);
  // The index of this paint entry: the last one again when it is the same.
  float paintIndex(const float entry[kFloatsPerPaint]);

  std::vector<float> data_;  // its first used_ floats are the batch
  size_t used_ = 0;
  std::vector<float> paints_;
  size_t paintCapacity_ = 1;
  bool paintOnce_ = false;
  bool painted_ = false;
  float clipOffset_ = 0;
  bool clipped_ = false;
  unsigned vbo_ = 0;
  size_t vboCapacity_ = 0;  // bytes allocated for the buffer
};

}  // namespace render
}  // namespace swf
