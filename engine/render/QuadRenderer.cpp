// Quad batching over one vertex buffer and a fixed index buffer.
#include "engine/render/QuadRenderer.h"

#include <GLES2/gl2.h>

#include <cstddef>

#include "engine/base/Log.h"
#include "engine/render/MatrixStack.h"
#include "engine/render/ShaderProgram.h"

namespace engine {

void setQuadVertexLayout() {
  const auto stride = static_cast<GLsizei>(sizeof(QuadVertex));
  glVertexAttribPointer(kVertexAttribPosition, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(QuadVertex, x)));
  glVertexAttribPointer(kVertexAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<const void*>(offsetof(QuadVertex, r)));
  glVertexAttribPointer(kVertexAttribTexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(QuadVertex, u)));
}

QuadRenderer& QuadRenderer::instance() {
  static QuadRenderer renderer;
  return renderer;
}

QuadRenderer::QuadRenderer() { vertices_.reserve(kMaxQuadsPerBatch * 4); }

bool QuadRenderer::ensureGL() {
  if (vbo_ && ibo_ && white_) return true;
  if (!vbo_) glGenBuffers(1, &vbo_);
  if (!ibo_) {
    glGenBuffers(1, &ibo_);
    std::vector<uint16_t> indices(kMaxQuadsPerBatch * 6);
    for (size_t q = 0; q < kMaxQuadsPerBatch; ++q) {
      auto base = static_cast<uint16_t>(q * 4);
      uint16_t* i = &indices[q * 6];
      i[0] = base;
      i[1] = static_cast<uint16_t>(base + 1);
      i[2] = static_cast<uint16_t>(base + 2);
      i[3] = static_cast<uint16_t>(base + 3);
      i[4] = static_cast<uint16_t>(base + 2);
      i[5] = static_cast<uint16_t>(base + 1);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)), indices.data(),
                 GL_STATIC_DRAW);
  }
  if (!white_) {
    const unsigned char texel[4] = {255, 255, 255, 255};
    glGenTextures(1, &white_);
    GLStateCache::instance().bindTexture2D(white_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  if (!vbo_ || !ibo_ || !white_) {
    log("QuadRenderer: cannot create GL buffers (no GL context?)");
    return false;
  }
  return true;
}

void QuadRenderer::drawQuad(const Quad& quad, const Mat4& world, unsigned texture,
                            const BlendFunc& blend) {
  if (!vertices_.empty() &&
      (texture != texture_ || blend != blend_ || vertices_.size() >= kMaxQuadsPerBatch * 4))
    flush();
  texture_ = texture;
  blend_ = blend;
  const float* m = world.m;
  for (const QuadVertex* v : {&quad.bl, &quad.br, &quad.tl, &quad.tr}) {
    QuadVertex out = *v;
    out.x = m[0] * v->x + m[4] * v->y + m[12];
    out.y = m[1] * v->x + m[5] * v->y + m[13];
    vertices_.push_back(out);
  }
  ++stats_.quads;
}

void QuadRenderer::flush() {
  if (vertices_.empty() || flushing_) return;
  flushing_ = true;
  ShaderProgram* program = ShaderProgram::builtin(ShaderProgram::Builtin::PositionTextureColor);
  if (!program || !ensureGL()) {
    vertices_.clear();
    flushing_ = false;
    return;
  }
  GLStateCache& gl = GLStateCache::instance();
  program->use();
  program->setMVPMatrix(MatrixStack::instance().top(MatrixStack::Kind::Projection).m);
  gl.blendFunc(blend_.src, blend_.dst);
  gl.bindTexture2D(texture_ ? texture_ : white_);
  gl.enableVertexAttribs(kVertexAttribFlagPosColorTex);

  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(QuadVertex)),
               vertices_.data(), GL_STREAM_DRAW);
  setQuadVertexLayout();
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(vertices_.size() / 4 * 6), GL_UNSIGNED_SHORT,
                 nullptr);
  // Outside drawers (the SWF player) may use client-side arrays: leave no buffer bound.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  ++stats_.drawCalls;
  vertices_.clear();
  flushing_ = false;
}

void QuadRenderer::releaseGL(bool deleteObjects) {
  vertices_.clear();
  if (deleteObjects) {
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (ibo_) glDeleteBuffers(1, &ibo_);
    if (white_) {
      GLStateCache::instance().forgetTexture(white_);
      glDeleteTextures(1, &white_);
    }
  }
  vbo_ = ibo_ = white_ = 0;
}

}  // namespace engine
