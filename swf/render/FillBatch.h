// Runs of solid and gradient fills merged into one GL call: their triangles are mapped to clip
// space on the CPU, solids coloured there (colour transform and coverage applied), gradients
// given their fill-space position, ramp row and colour transform per vertex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace swf {
namespace render {

// How the batch program colours a gradient vertex: which gradient, its spread, where its ramp
// lies in the shared ramp texture.
struct GradientVertexPaint {
  float kind = 1;    // 1 linear, 2 radial, 3 focal radial
  float spread = 0;  // 0 pad, 1 repeat, 2 reflect
  float rampV = 0;   // texture coordinate of the ramp's row centre
  float focal = 0;
  const float* fill = nullptr;  // column-major mat3, shape space -> gradient space
  float mul[4] = {1, 1, 1, 1};  // colour transform, straight colour
  float add[4] = {0, 0, 0, 0};  // 0..1
};

class FillBatch {
 public:
  FillBatch();
  ~FillBatch() = default;
  FillBatch(const FillBatch&) = delete;
  FillBatch& operator=(const FillBatch&) = delete;

  // Appends `count` vertices from `first` of an interleaved x, y, coverage array (twips),
  // mapped by the 2D affine part of `mvp`, in `rgba` (straight alpha, 0..1, transform done).
  void add(const float* xyc, uint32_t first, uint32_t count, const float mvp[16],
           const float rgba[4]);
  // The same for a gradient fill.
  void addGradient(const float* xyc, uint32_t first, uint32_t count, const float mvp[16],
                   const GradientVertexPaint& paint);
  bool empty() const { return data_.empty(); }
  size_t vertices() const { return data_.size() / kFloatsPerVertex; }
  // Draws what was collected with the program in use (GlPrograms::batch(), attributes 0-4
  // enabled, the ramp texture on unit 0) and empties the batch. Leaves its buffer bound.
  void draw();
  // Forgets the GL buffer (the context is going or gone); `deleteIt` when it is still current.
  void releaseGl(bool deleteIt);
  void clear() { data_.clear(); }
  unsigned buffer() const { return vbo_; }

  // Clip x, y; colour (solid: premultiplied result; gradient: transform multiplier); transform
  // addend; gradient-space x, y and coverage; kind, spread, ramp row, focal point.
  static constexpr size_t kFloatsPerVertex = 17;
  static constexpr unsigned kAttribMask = 0x1F;  // attributes 0-4
  // Past this many vertices the caller draws the batch before adding more.
  static constexpr size_t kMaxVertices = 1 << 16;

 private:
  float* append(uint32_t count);

  std::vector<float> data_;
  unsigned vbo_ = 0;
  size_t vboCapacity_ = 0;  // bytes allocated for the buffer
};

}  // namespace render
}  // namespace swf
