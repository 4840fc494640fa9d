// Runs of solid-colour draws merged into one GL call: their triangles are mapped to clip space
// and coloured (colour transform and coverage applied) on the CPU, then drawn together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace swf {
namespace render {

struct GlProgram;

class SolidBatch {
 public:
  SolidBatch();
  ~SolidBatch() = default;
  SolidBatch(const SolidBatch&) = delete;
  SolidBatch& operator=(const SolidBatch&) = delete;

  // Appends `count` vertices from `first` of an interleaved x, y, coverage array (twips),
  // mapped by the 2D affine part of `mvp`, in `rgba` (straight alpha, 0..1, transform done).
  void add(const float* xyc, uint32_t first, uint32_t count, const float mvp[16],
           const float rgba[4]);
  bool empty() const { return data_.empty(); }
  size_t vertices() const { return data_.size() / kFloatsPerVertex; }
  // Draws what was collected with the program in use (GlPrograms::batch(): attribute 0 the clip
  // position, 1 the premultiplied colour) and empties the batch. Leaves its buffer bound.
  void draw();
  // Forgets the GL buffer (the context is going or gone); `deleteIt` when it is still current.
  void releaseGl(bool deleteIt);
  void clear() { data_.clear(); }
  unsigned buffer() const { return vbo_; }

  static constexpr size_t kFloatsPerVertex = 6;  // x, y, r, g, b, a
  // Past this many vertices the caller draws the batch before adding more.
  static constexpr size_t kMaxVertices = 1 << 16;

 private:
  std::vector<float> data_;
  unsigned vbo_ = 0;
  size_t vboCapacity_ = 0;  // bytes allocated for the buffer
};

}  // namespace render
}  // namespace swf
