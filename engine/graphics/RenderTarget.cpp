// Offscreen framebuffers with a colour texture and a depth + stencil renderbuffer.
#include "engine/graphics/RenderTarget.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>

#include "engine/base/Log.h"
#include "engine/graphics/GpuDraw.h"
#include "engine/graphics/GpuState.h"
#include "engine/graphics/GpuTexture.h"

namespace engine {
namespace graphics {

// Builds offscreen framebuffers, switches drawing between them and the default one, and reads
// their pixels back. RenderTarget::create checks the size and leaves the GL work to build, which
// ends with the new target bound and its viewport set. Framebuffer binds go through GpuState,
// which is also told the size and which of stencil and depth exist. The context generation stored
// by build later decides whether the destructor may delete the GL names.
void bindDefaultFramebuffer(int width, int height) {
  GpuState& state = GpuState::instance();
  state.bindFramebuffer(0, width, height, false);
  state.setViewport(IntRect{0, 0, width, height});
}

std::unique_ptr<RenderTarget> RenderTarget::create(int width, int height, bool stencil,
                                                   const char* what) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    log("%s: frame size %dx%d refused", what, width, height);
    return nullptr;
  }
  std::unique_ptr<RenderTarget> target(new RenderTarget());
  target->width_ = width;
  target->height_ = height;
  target->stencil_ = stencil;
  // After a failure the unique_ptr runs the destructor on the half-built target. destroy skips
  // names that are 0, so it copes with a target at any stage and with being called twice.
  if (!target->build(what)) return nullptr;
  return target;
}

bool RenderTarget::build(const char* what) {
  GpuState& state = GpuState::instance();
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
  state.countReadBack();
  if (width_ > maxSize || height_ > maxSize) {
    log("%s: frame %dx%d exceeds the GL limit %d", what, width_, height_, maxSize);
    return false;
  }
  // Recorded before the first GL object is made, so the destructor can match any of them to their
  // context.
  generation_ = GpuState::contextGeneration();
  const TextureSampling nearest{TextureFilter::Nearest, TextureFilter::Nearest,
                                TextureWrap::ClampToEdge, TextureWrap::ClampToEdge};
  color_ = createTexture(width_, height_, PixelFormat::Rgba8, nullptr, nearest, what);
  if (!color_) return false;
  bool packed = false;
  if (stencil_) {
    // Without the extension the renderbuffer holds stencil only, and depth_ stays false.
    packed = hasExtension("GL_OES_packed_depth_stencil");
    glGenRenderbuffers(1, &depthStencil_);
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
    glRenderbufferStorage(GL_RENDERBUFFER, packed ? GL_DEPTH24_STENCIL8_OES : GL_STENCIL_INDEX8,
                          width_, height_);
  }
  depth_ = packed;
  glGenFramebuffers(1, &fbo_);
  // The attachment calls below act on whichever framebuffer is bound, so this must come first.
  state.bindFramebuffer(fbo_, width_, height_, stencil_, depth_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
  if (stencil_) {
    // OpenGL ES 2.0 has no combined attachment point, so the one packed renderbuffer is attached
    // twice, as depth and as stencil.
    if (packed)
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                depthStencil_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              depthStencil_);
  }
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    log("%s: framebuffer incomplete (0x%04X)", what, status);
    destroy();
    return false;
  }
  state.setViewport(IntRect{0, 0, width_, height_});
  return true;
}

// In a newer context the same numbers may name unrelated objects, which deleting would destroy.
RenderTarget::~RenderTarget() {
  if (generation_ == GpuState::contextGeneration()) destroy();
}

void RenderTarget::destroy() {
  GpuState& state = GpuState::instance();
  if (fbo_) {
    // Deleting the bound framebuffer makes GL fall back to 0 by itself; binding 0 through GpuState
    // first keeps its record in step.
    if (state.currentFramebuffer() == fbo_) state.bindFramebuffer(0, width_, height_, false);
    glDeleteFramebuffers(1, &fbo_);
  }
  if (depthStencil_) glDeleteRenderbuffers(1, &depthStencil_);
  deleteTexture(color_);
  fbo_ = depthStencil_ = 0;
}

// With the names at 0, a later destroy finds nothing to delete.
void RenderTarget::abandon() { fbo_ = depthStencil_ = color_ = 0; }

void RenderTarget::bind() {
  GpuState& state = GpuState::instance();
  state.bindFramebuffer(fbo_, width_, height_, stencil_, depth_);
  state.setViewport(IntRect{0, 0, width_, height_});
}

// Leaves this target bound but, unlike bind, does not set the viewport. When the read fails, rgba
// has already been resized.
bool RenderTarget::readPixels(std::vector<uint8_t>& rgba) {
  GpuState& state = GpuState::instance();
  state.flushPending();
  state.bindFramebuffer(fbo_, width_, height_, stencil_, depth_);
  const size_t row = static_cast<size_t>(width_) * 4;
  rgba.resize(row * static_cast<size_t>(height_));
  if (!readTargetPixels(0, 0, width_, height_, rgba.data())) return false;
  // GL rows run bottom to top; images run top to bottom.
  rowScratch_.resize(row);
  // Swaps rows from the outside in through the scratch row. With height 5, rows 0 and 4 then 1 and
  // 3 change places, and row 2 stays.
  for (int y = 0; y < height_ / 2; ++y) {
    uint8_t* a = rgba.data() + static_cast<size_t>(y) * row;
    uint8_t* b = rgba.data() + static_cast<size_t>(height_ - 1 - y) * row;
    std::memcpy(rowScratch_.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, rowScratch_.data(), row);
  }
  return true;
}

}  // namespace graphics
}  // namespace engine
