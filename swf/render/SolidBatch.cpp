// Solid-colour draw batching.
#include "swf/render/SolidBatch.h"

#include <GLES2/gl2.h>

#include <algorithm>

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
  if (data_.empty()) return;
  if (!vbo_) glGenBuffers(1, &vbo_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  const size_t bytes = data_.size() * sizeof(float);
  // Grow the buffer to the largest batch seen, then only rewrite it: no driver reallocation in a
  // steady state.
  if (bytes > vboCapacity_) {
    vboCapacity_ = std::max(bytes, size_t(64 * 1024));
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vboCapacity_), nullptr, GL_DYNAMIC_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), data_.data());
  const GLsizei stride = GLsizei(kFloatsPerVertex * sizeof(float));
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(2 * sizeof(float)));
  glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices()));
  data_.clear();
}

void SolidBatch::releaseGl(bool deleteIt) {
  if (vbo_ && deleteIt) glDeleteBuffers(1, &vbo_);
  vbo_ = 0;
  vboCapacity_ = 0;
  data_.clear();
}

}  // namespace render
}  // namespace swf
