// Solid, gradient and bitmap fill batching.
#include "swf/render/FillBatch.h"

#include <algorithm>

#include "engine/graphics/GpuDraw.h"

namespace swf {
namespace render {

// A first reserve for a typical screen; a busier one grows it once.
FillBatch::FillBatch() : data_(16384 * kFloatsPerVertex) {}

float* FillBatch::append(uint32_t count) {
  const size_t start = used_;
  used_ += size_t(count) * kFloatsPerVertex;
  // The storage only grows (to the busiest batch seen) and is never cleared: every float of a
  // vertex is written, so steady frames neither allocate nor fill it twice.
  if (used_ > data_.size()) data_.resize(std::max(used_, data_.size() * 2));
  return data_.data() + start;
}

void FillBatch::add(const float* xyc, uint32_t first, uint32_t count, const float m[16],
                    const float rgba[4], DepthRun depth) {
  float* out = append(count);
  const float* in = xyc + size_t(first) * 3;
  for (uint32_t i = 0; i < count; ++i, in += 3, out += kFloatsPerVertex) {
    const float x = in[0], y = in[1], a = rgba[3] * in[2];
    out[0] = m[0] * x + m[4] * y + m[12];
    out[1] = m[1] * x + m[5] * y + m[13];
    out[2] = depthOf(depth.first + (depth.perTriangle ? i / 3 : 0));
    out[3] = rgba[0] * a;
    out[4] = rgba[1] * a;
    out[5] = rgba[2] * a;
    out[6] = a;
    std::fill(out + 7, out + kFloatsPerVertex, 0.0f);  // kind 0: solid
  }
}

void FillBatch::addPainted(const float* xyc, uint32_t first, uint32_t count, const float m[16],
                           const VertexPaint& p, DepthRun depth) {
  float* out = append(count);
  const float* in = xyc + size_t(first) * 3;
  const float* f = p.fill;
  for (uint32_t i = 0; i < count; ++i, in += 3, out += kFloatsPerVertex) {
    const float x = in[0], y = in[1];
    out[0] = m[0] * x + m[4] * y + m[12];
    out[1] = m[1] * x + m[5] * y + m[13];
    out[2] = depthOf(depth.first + (depth.perTriangle ? i / 3 : 0));
    std::copy(p.mul, p.mul + 4, out + 3);
    std::copy(p.add, p.add + 4, out + 7);
    out[11] = f[0] * x + f[3] * y + f[6];
    out[12] = f[1] * x + f[4] * y + f[7];
    out[13] = in[2];
    out[14] = p.kind;
    out[15] = p.spread;
    out[16] = p.rampV;
    out[17] = p.focal;
  }
}

void FillBatch::draw() {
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
  const int stride = int(kFloatsPerVertex * sizeof(float));
  const gfx::AttribType f = gfx::AttribType::Float;
  gfx::setVertexAttrib(0, 3, f, false, stride, 0);
  gfx::setVertexAttrib(1, 4, f, false, stride, 3 * sizeof(float));
  gfx::setVertexAttrib(2, 4, f, false, stride, 7 * sizeof(float));
  gfx::setVertexAttrib(3, 3, f, false, stride, 11 * sizeof(float));
  gfx::setVertexAttrib(4, 4, f, false, stride, 14 * sizeof(float));
  gfx::drawArrays(gfx::Primitive::Triangles, 0, int(vertices()));
  used_ = 0;
}

void FillBatch::releaseGl(bool deleteIt) {
  if (deleteIt) engine::graphics::deleteBuffer(vbo_);
  vbo_ = 0;
  vboCapacity_ = 0;
  used_ = 0;
}

}  // namespace render
}  // namespace swf
