// An offscreen framebuffer: a colour texture (RGBA8) with depth and stencil, drawn into like the
// window and readable as a texture (for layers composed later) or as pixels. Main (GL) thread
// only, with a context current.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/GraphicsTypes.h"

namespace engine {
namespace graphics {

class RenderTarget {
 public:
  // The largest side accepted (GL's renderbuffer limit may be lower; then creation fails).
  static constexpr int kMaxSide = 16384;

  // A width x height target; `stencil` adds an 8-bit stencil (with a 24-bit depth buffer when
  // the driver packs them). Null after a log line naming `what` when the size is out of range
  // or the framebuffer is incomplete.
  static std::unique_ptr<RenderTarget> create(int width, int height, bool stencil,
                                              const char* what);
  // Deletes the GL objects when their context is still the current generation.
  ~RenderTarget();
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  // Draws go here from now on; the viewport covers the whole target.
  void bind();
  int width() const { return width_; }
  int height() const { return height_; }
  bool hasStencil() const { return stencil_; }
  bool hasDepth() const { return depth_; }
  // The colour buffer as a texture (sampled with `filter` set at creation: nearest).
  unsigned colorTexture() const { return color_; }
  unsigned framebuffer() const { return fbo_; }

  // The target's pixels as RGBA, rows top to bottom. Flushes pending draws first. False with
  // a log line on a GL error.
  bool readPixels(std::vector<uint8_t>& rgba);
  // Forgets the GL objects without deleting them (their context is gone).
  void abandon();

 private:
  RenderTarget() = default;
  bool build(const char* what);
  void destroy();

  int width_ = 0, height_ = 0;
  bool stencil_ = false;
  bool depth_ = false;  // the packed depth half of the stencil's renderbuffer
  unsigned fbo_ = 0, color_ = 0, depthStencil_ = 0;
  unsigned generation_ = 0;
  std::vector<uint8_t> rowScratch_;
};

// Binds the window's (or the surfaceless context's) own framebuffer of that size.
void bindDefaultFramebuffer(int width, int height);

}  // namespace graphics
}  // namespace engine
