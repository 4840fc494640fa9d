// Quad batching over one vertex buffer and a fixed index buffer.
#include "engine/render/QuadRenderer.h"

#include <cstddef>

#include "engine/base/Log.h"
#include "engine/graphics/GpuDraw.h"
#include "engine/graphics/GpuTexture.h"
#include "engine/render/MatrixStack.h"
#include "engine/render/ShaderProgram.h"

namespace engine {

namespace {

using graphics::AttribType;
using graphics::GpuState;

// Points the position, colour and texture-coordinate attributes at QuadVertex records in the
// array buffer bound now.
void setQuadVertexLayout() {
  // One record is 20 bytes: position at offset 0, four colour bytes at 8, texture coordinates at
  // 12. A change to QuadVertex must keep these component counts and types in step.
  const int stride = static_cast<int>(sizeof(QuadVertex));
  graphics::setVertexAttrib(kVertexAttribPosition, 2, AttribType::Float, false, stride,
                            offsetof(QuadVertex, x));
  // The colour bytes are normalised, so 255 reaches the shader as 1.0.
  graphics::setVertexAttrib(kVertexAttribColor, 4, AttribType::UnsignedByte, true, stride,
                            offsetof(QuadVertex, r));
  graphics::setVertexAttrib(kVertexAttribTexCoords, 2, AttribType::Float, false, stride,
                            offsetof(QuadVertex, u));
}

// One bit per attribute location: 1 | 2 | 4 = 7.
constexpr unsigned kQuadAttribs =
    1u << kVertexAttribPosition | 1u << kVertexAttribColor | 1u << kVertexAttribTexCoords;

}  // namespace

QuadRenderer& QuadRenderer::instance() {
  static QuadRenderer renderer;
  return renderer;
}

// Room for 4096 × 4 = 16384 vertices up front, the most drawQuad lets a batch hold.
QuadRenderer::QuadRenderer() { vertices_.reserve(kMaxQuadsPerBatch * 4); }

// GpuState must not keep a pointer to a drawer that no longer exists.
QuadRenderer::~QuadRenderer() { GpuState::instance().forgetDrawer(this); }

bool QuadRenderer::ensureGL() {
  // Objects of a context that is not current (a second context was made current) are made
  // again; those of a context that is gone were released with it.
  if (generation_ != GpuState::contextGeneration()) {
    vbo_ = ibo_ = white_ = 0;
    generation_ = GpuState::contextGeneration();
  }
  // Each object is made only if its name is 0, so a call after a partial failure creates just what
  // is still absent.
  if (vbo_ && ibo_ && white_) return true;
  if (!vbo_) {
    // Storage for the largest batch, made once: a flush only rewrites it, so the driver does
    // not reallocate the buffer for each draw.
    vbo_ = graphics::createBuffer();
    if (vbo_)
      graphics::uploadArrayBuffer(vbo_, nullptr, kMaxQuadsPerBatch * 4 * sizeof(QuadVertex),
                                  graphics::BufferUsage::Dynamic);
  }
  if (!ibo_) {
    ibo_ = graphics::createBuffer();
    std::vector<uint16_t> indices(kMaxQuadsPerBatch * 6);
    for (size_t q = 0; q < kMaxQuadsPerBatch; ++q) {
      // The highest index is 4096 × 4 - 1 = 16383, which fits 16 bits. Raising kMaxQuadsPerBatch
      // above 16384 would overflow it.
      auto base = static_cast<uint16_t>(q * 4);
      uint16_t* i = &indices[q * 6];
      // Two triangles, bl-br-tl and tr-tl-br, wound the same way. Quad 1 has base 4 and gets 4, 5,
      // 6, 7, 6, 5. The numbering relies on the corner order in which drawQuad appends.
      i[0] = base;
      i[1] = static_cast<uint16_t>(base + 1);
      i[2] = static_cast<uint16_t>(base + 2);
      i[3] = static_cast<uint16_t>(base + 3);
      i[4] = static_cast<uint16_t>(base + 2);
      i[5] = static_cast<uint16_t>(base + 1);
    }
    graphics::uploadElementBuffer(ibo_, indices.data(), indices.size() * sizeof(uint16_t),
                                  graphics::BufferUsage::Static);
  }
  if (!white_) {
    // The fragment shader multiplies the vertex colour by the texel, so white leaves the colour
    // unchanged when a quad has no texture.
    const unsigned char texel[4] = {255, 255, 255, 255};
    const graphics::TextureSampling nearest{
        graphics::TextureFilter::Nearest, graphics::TextureFilter::Nearest,
        graphics::TextureWrap::ClampToEdge, graphics::TextureWrap::ClampToEdge};
    white_ =
        graphics::createTexture(1, 1, graphics::PixelFormat::Rgba8, texel, nearest, "QuadRenderer");
  }
  if (!vbo_ || !ibo_ || !white_) {
    log("QuadRenderer: cannot create GL buffers (no GL context?)");
    return false;
  }
  return true;
}

void QuadRenderer::drawQuad(const Quad& quad, const Mat4& world, unsigned texture,
                            const BlendFunc& blend) {
  // A drawer that drew since our last batch has its own draws flushed first.
  if (vertices_.empty()) GpuState::instance().claim(this);
  // The old batch must go out before texture_ and blend_ are overwritten below, as flush reads
  // them. A full batch of 4096 quads is likewise drawn before quad 4097 is added.
  if (!vertices_.empty() &&
      (texture != texture_ || blend != blend_ || vertices_.size() >= kMaxQuadsPerBatch * 4))
    flush();
  texture_ = texture;
  blend_ = blend;
  const float* m = world.m;
  for (const QuadVertex* v : {&quad.bl, &quad.br, &quad.tl, &quad.tr}) {
    QuadVertex out = *v;
    // Only the x and y rows are applied, with z taken as 0; resulting depth and perspective are
    // dropped. Colour and texture coordinates come from the copy above. With an identity matrix
    // whose m[12] is 100, x = 5 becomes 105.
    out.x = m[0] * v->x + m[4] * v->y + m[12];
    out.y = m[1] * v->x + m[5] * v->y + m[13];
    vertices_.push_back(out);
  }
  ++stats_.quads;
}

void QuadRenderer::flush() {
  // The flag makes a nested call return at once, so a batch being drawn is not drawn again.
  if (vertices_.empty() || flushing_) return;
  flushing_ = true;
  ShaderProgram* program = ShaderProgram::builtin(ShaderProgram::Builtin::PositionTextureColor);
  if (!program || !ensureGL()) {
    // With no program or GL objects the batch is dropped, not kept for later, so vertices cannot
    // pile up past the limit.
    vertices_.clear();
    flushing_ = false;
    return;
  }
  GpuState& state = GpuState::instance();
  state.claim(this);
  program->use();
  // The projection is read now, not when the quads were queued, which is why MatrixStack flushes
  // before altering it. The program must already be in use, because the uniform call names only a
  // location.
  program->setMVPMatrix(MatrixStack::instance().top(MatrixStack::Kind::Projection).m);
  state.setBlend(blend_);
  state.setStencilEnabled(false);
  state.setColorWrite(true);
  state.bindTexture(0, texture_ ? texture_ : white_);
  state.enableVertexAttribs(kQuadAttribs);
  graphics::updateArrayBuffer(vbo_, 0, vertices_.data(), vertices_.size() * sizeof(QuadVertex));
  setQuadVertexLayout();
  state.bindElementBuffer(ibo_);
  graphics::drawIndexed16(graphics::Primitive::Triangles,
                          static_cast<int>(vertices_.size() / 4 * 6), 0);
  ++stats_.drawCalls;
  vertices_.clear();
  flushing_ = false;
}

void QuadRenderer::releaseGL(bool deleteObjects) {
  // Pending quads are discarded, not drawn.
  vertices_.clear();
  // Names from another context generation are only forgotten, since in the current context the
  // same numbers could belong to other objects.
  if (deleteObjects && generation_ == GpuState::contextGeneration()) {
    graphics::deleteBuffer(vbo_);
    graphics::deleteBuffer(ibo_);
    graphics::deleteTexture(white_);
  }
  vbo_ = ibo_ = white_ = 0;
  GpuState::instance().forgetDrawer(this);
}

}  // namespace engine
