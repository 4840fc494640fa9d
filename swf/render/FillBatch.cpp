// Solid, gradient and bitmap fill batching.
#include "swf/render/FillBatch.h"

#include <algorithm>

#include "engine/graphics/GpuDraw.h"

namespace swf {
namespace render {

// A first reserve for a typical screen; a busier one grows it once.
FillBatch::FillBatch() : data_(65536 * kFloatsPerVertex) { paints_.reserve(1024 * 12); }

// Returns where the caller must write the new vertices, all seven floats of each, as the storage
// may still hold an older batch. The pointer lasts only until the next append, whose resize may
// move the data.
float* FillBatch::append(uint32_t count) {
  const size_t start = used_;
  used_ += size_t(count) * kFloatsPerVertex;
  // The storage only grows (to the busiest batch seen) and is never cleared: every float of a
  // vertex is written, so steady frames neither allocate nor fill it twice.
  if (used_ > data_.size()) data_.resize(std::max(used_, data_.size() * 2));
  return data_.data() + start;
}

// Compares with the last entry only, so paints in the order A, B, A take three entries. With 24
// floats in the table a repeat returns 1 and a new paint 2. Room is not checked here: callers ask
// hasPaintRoom() first.
float FillBatch::paintIndex(const float entry[kFloatsPerPaint]) {
  const size_t n = paints_.size();
  if (n && std::equal(entry, entry + kFloatsPerPaint, paints_.end() - kFloatsPerPaint))
    return float(n / kFloatsPerPaint - 1);
  paints_.insert(paints_.end(), entry, entry + kFloatsPerPaint);
  return float(n / kFloatsPerPaint);
}

void FillBatch::add(const float* xyc, uint32_t first, uint32_t count, const float m[16],
                    const float rgba[4], DepthRun depth) {
  const float entry[kFloatsPerPaint] = {rgba[0], rgba[1], rgba[2], rgba[3]};  // kind 0: solid
  // Entry 3 under clip 2 becomes 3 + 2 * 1024 = 2051, so the two can be told apart only while
  // entries stay below 1024.
  const float paint = paintIndex(entry) + clipOffset_;
  // One object that paints each pixel once turns the depth test on for the whole batch.
  paintOnce_ |= !depth.perTriangle;
  clipped_ |= clipOffset_ != 0;
  appendSolid(xyc, first, count, m, depth, paint, false);
}

void FillBatch::appendSolid(const float* xyc, uint32_t first, uint32_t count, const float m[16],
                            DepthRun depth, float paint, bool fullCoverage) {
  float* out = append(count);
  const float* in = xyc + size_t(first) * 3;
  for (uint32_t i = 0; i < count; ++i, in += 3, out += kFloatsPerVertex) {
    const float x = in[0], y = in[1];
    // Column-major, with z taken as 0 and w as 1: the z column and the bottom row are ignored, so
    // a perspective matrix would come out wrong.
    out[0] = m[0] * x + m[4] * y + m[12];
    out[1] = m[1] * x + m[5] * y + m[13];
    // Vertices 0 to 2 take index `first`, 3 to 5 the next one, in step with DepthRun::span().
    out[2] = depthOf(depth.first + (depth.perTriangle ? i / 3 : 0));
    out[3] = 0;
    out[4] = 0;
    out[5] = fullCoverage ? 1.0f : in[2];
    out[6] = paint;
  }
}

// `p.fill` has no default matrix and is read unchecked, so it must be set for every painted fill.
void FillBatch::addPainted(const float* xyc, uint32_t first, uint32_t count, const float m[16],
                           const VertexPaint& p, DepthRun depth) {
  const float entry[kFloatsPerPaint] = {p.mul[0], p.mul[1], p.mul[2], p.mul[3], p.add[0], p.add[1],
                                        p.add[2], p.add[3], p.kind,   p.spread, p.rampV,  p.focal};
  const float paint = paintIndex(entry) + clipOffset_;
  paintOnce_ |= !depth.perTriangle;
  clipped_ |= clipOffset_ != 0;
  painted_ = true;
  float* out = append(count);
  const float* in = xyc + size_t(first) * 3;
  const float* f = p.fill;
  for (uint32_t i = 0; i < count; ++i, in += 3, out += kFloatsPerVertex) {
    const float x = in[0], y = in[1];
    out[0] = m[0] * x + m[4] * y + m[12];
    out[1] = m[1] * x + m[5] * y + m[13];
    out[2] = depthOf(depth.first + (depth.perTriangle ? i / 3 : 0));
    // Fill space is reached from the untransformed shape position, not from the clip position
    // above.
    out[3] = f[0] * x + f[3] * y + f[6];
    out[4] = f[1] * x + f[4] * y + f[7];
    out[5] = in[2];
    out[6] = paint;
  }
}

size_t FillBatch::beginMarks() {
  // Added without paintIndex(), which could hand back an earlier fill's entry; setLastPaintColor()
  // would then recolour that fill too.
  paints_.insert(paints_.end(), kFloatsPerPaint, 0.0f);  // kind 0 (solid), no colour yet
  return vertices();
}

// Names whatever entry is last, so no other paint may be added between beginMarks() and this call.
// The clip offset is left out: marks are not clipped themselves.
void FillBatch::addMarks(const float* xyc, uint32_t first, uint32_t count, const float m[16]) {
  // Full coverage: the mark's value is exact, no fringe fades it.
  appendSolid(xyc, first, count, m, DepthRun{0, false}, float(paints_.size() / kFloatsPerPaint - 1),
              true);
}

void FillBatch::setLastPaintColor(const float rgba[4]) {
  if (paints_.size() >= kFloatsPerPaint)
    std::copy(rgba, rgba + 4, paints_.end() - std::ptrdiff_t(kFloatsPerPaint));
}

bool FillBatch::clipBounds(size_t first, float lo[2], float hi[2]) const {
  // An inside-out box, which the first vertex replaces on both sides.
  lo[0] = lo[1] = 1e30f;
  hi[0] = hi[1] = -1e30f;
  for (size_t i = first * kFloatsPerVertex; i < used_; i += kFloatsPerVertex)
    for (int k = 0; k < 2; ++k) {
      lo[k] = std::min(lo[k], data_[i + size_t(k)]);
      hi[k] = std::max(hi[k], data_[i + size_t(k)]);
    }
  return first * kFloatsPerVertex < used_;
}

void FillBatch::keepFrom(size_t first) {
  const size_t start = std::min(used_, first * kFloatsPerVertex);
  std::copy(data_.begin() + std::ptrdiff_t(start), data_.begin() + std::ptrdiff_t(used_),
            data_.begin());
  used_ -= start;
  // The kept vertices named the last paint entry, which is now entry 0. This wipes the clip part
  // as well, hence the reset of clipped_ below.
  for (size_t i = 6; i < used_; i += kFloatsPerVertex) data_[i] = 0;
  if (paints_.size() > kFloatsPerPaint)
    paints_.erase(paints_.begin(), paints_.end() - std::ptrdiff_t(kFloatsPerPaint));
  paintOnce_ = false;
  clipped_ = false;
}

void FillBatch::draw(int paintsUniform, bool keep) {
  namespace gfx = engine::graphics;
  if (used_ == 0) return;
  if (!vbo_) vbo_ = gfx::createBuffer();
  const size_t bytes = used_ * sizeof(float);
  // Grow the buffer to the largest batch seen, then only rewrite it: no driver reallocation in a
  // steady state.
  if (bytes > vboCapacity_) {
    vboCapacity_ = std::max(bytes, size_t(64 * 1024));
    gfx::uploadArrayBuffer(vbo_, nullptr, vboCapacity_, gfx::BufferUsage::Dynamic);
  }
  gfx::updateArrayBuffer(vbo_, 0, data_.data(), bytes);
  // Each entry is three vec4s, so 5 entries send 15.
  gfx::setUniform4Array(paintsUniform, paints_.data(), int(paints_.size() / 4));
  const int stride = int(kFloatsPerVertex * sizeof(float));
  const gfx::AttribType f = gfx::AttribType::Float;
  gfx::setVertexAttrib(0, 3, f, false, stride, 0);
  // Attribute 1 packs fill x, fill y, coverage and paint, starting at byte 12 of a 28-byte vertex.
  gfx::setVertexAttrib(1, 4, f, false, stride, 3 * sizeof(float));
  gfx::drawArrays(gfx::Primitive::Triangles, 0, int(vertices()));
  if (!keep) clear();
}

void FillBatch::releaseGl(bool deleteIt) {
  if (deleteIt) engine::graphics::deleteBuffer(vbo_);
  vbo_ = 0;
  // Zero capacity makes the next draw allocate storage for its new buffer.
  vboCapacity_ = 0;
  clear();
}

}  // namespace render
}  // namespace swf
