// Headless rendering for tools and tests: a graphics-layer context and render target.
#include "swf/render/OffscreenGl.h"

#include "engine/graphics/GpuContext.h"
#include "engine/graphics/GpuDraw.h"
#include "engine/graphics/GpuState.h"
#include "engine/graphics/RenderTarget.h"

namespace swf {
namespace render {

namespace gfx = engine::graphics;

namespace {
// Offscreen frames are small; a tool asking for more is refused before GL is touched.
constexpr int kMaxSide = 8192;
}  // namespace

// Defined here rather than in the header, which only forward-declares the types its unique_ptr
// members would have to destroy.
OffscreenGl::OffscreenGl() = default;

std::unique_ptr<OffscreenGl> OffscreenGl::create(int width, int height, std::string& error) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    error = "framebuffer size " + std::to_string(width) + "x" + std::to_string(height) +
            " out of range";
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it. From here on an early
  // return destroys gl, and the destructor copes with a context or target that was not made.
  std::unique_ptr<OffscreenGl> gl(new OffscreenGl());
  gl->width_ = width;
  gl->height_ = height;
  gfx::GpuContext::Options options;
  options.owner = "swf offscreen";
  gl->context_ = gfx::GpuContext::create(options);
  if (!gl->context_) {
    error = "no headless GLES2 context (see the log)";
    return nullptr;
  }
  // The context has to exist before this, as the target is made of GL objects; `true` asks for the
  // stencil.
  gl->target_ = gfx::RenderTarget::create(width, height, true, "swf offscreen");
  if (!gl->target_) {
    error = "framebuffer incomplete (see the log)";
    return nullptr;
  }
  gl->target_->bind();
  return gl;
}

// The target goes before the context it belongs to. Its GL objects are deleted only if that
// context can be made current; otherwise the target is abandoned first, so that the reset below
// merely drops the C++ object.
OffscreenGl::~OffscreenGl() {
  if (context_ && context_->makeCurrent())
    target_.reset();
  else if (target_)
    target_->abandon();
  target_.reset();
  context_.reset();
}

void OffscreenGl::makeCurrent() {
  // Without the context current, binding would act on whichever context is, so the target is left
  // alone.
  if (!context_->makeCurrent()) return;
  target_->bind();
}

void OffscreenGl::clear(float r, float g, float b, float a) {
  const float rgba[4] = {r, g, b, a};
  // Draws still held back belong before the clear; issued later they would land on top of the new
  // frame.
  gfx::GpuState::instance().flushPending();
  gfx::clearTarget(rgba);
}

void OffscreenGl::readPixels(std::vector<uint8_t>& rgba) { target_->readPixels(rgba); }

void OffscreenGl::finish() {
  gfx::GpuState::instance().flushPending();
  gfx::finishCommands();
}

}  // namespace render
}  // namespace swf
