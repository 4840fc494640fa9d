// Solid-colour draw batching.
#include "swf/render/SolidBatch.h"

#include <algorithm>

#include "engine/graphics/GpuDraw.h"

namespace swf {
namespace render {

// A first reserve for a typical screen; a busier one grows it once.
SolidBatch::SolidBatch() { data_.reserve(16384 * kFloatsPerVertex); }

void SolidBatch::add(const float* xyc, uint32_t first, uint32_t count, const float m[16],
                     const float rgba[4]) {
  const size_t start = data_.size();
  data_.resize(start + size_t(count) * kFloatsPerVertex);
  float* out = data_.data() + start;
  const float* in = xyc + size_t(first) * 3;
  for (uint32_t i = 0; i < count; ++i, in += 3, out += kFloatsPerVertex) {
    const float x = in[0], y = in[1], a = rgba[3] * in[2];
    out[0] = m[0] * x + m[4] * y + m[12];
    out[1] = m[1] * x + m[5] * y + m[13];
    out[2] = rgba[0] * a;
    out[3] = rgba[1] * a;
    out[4] = rgba[2] * a;
    out[5] = a;
  }
}

void SolidBatch::draw() {
  namespace gfx = engine::graphics;
  if (data_.empty()) return;
  if (!vbo_) vbo_ = gfx::createBuffer();
  const size_t bytes = data_.size() * sizeof(float);
  // Grow the buffer to the largest batch seen, then only rewrite it: no driver reallocation in a
  // steady state.
  if (bytes > vboCapacity_) {
    vboCapacity_ = std::max(bytes, size_t(64 * 1024));
    gfx::uploadArrayBuffer(vbo_, nullptr, vboCapacity_, gfx::BufferUsage::Dynamic);
  }
  gfx::updateArrayBuffer(vbo_, 0, data_.data(), bytes);
  const int stride = int(kFloatsPerVertex * sizeof(float));
  gfx::setVertexAttrib(0, 2, gfx::AttribType::Float, false, stride, 0);
  gfx::setVertexAttrib(1, 4, gfx::AttribType::Float, false, stride, 2 * sizeof(float));
  gfx::drawArrays(gfx::Primitive::Triangles, 0, int(vertices()));
  data_.clear();
}

void SolidBatch::releaseGl(bool deleteIt) {
  if (deleteIt) engine::graphics::deleteBuffer(vbo_);
  vbo_ = 0;
  vboCapacity_ = 0;
  data_.clear();
}

}  // namespace render
}  // namespace swf
