// A headless GLES2 context with its own render target (colour, depth + stencil), for tools, tests
// and benchmarks that render movies without a window. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/FramePng.h"

namespace engine {
namespace graphics {
class GpuContext;
class RenderTarget;
}  // namespace graphics
}  // namespace engine

namespace swf {
namespace render {

class OffscreenGl {
 public:
  // Makes a headless EGL context and a width x height render target with an RGBA colour
  // buffer and an 8-bit stencil buffer, current and bound, viewport set. Null with `error` set
  // when any step fails (no EGL, no GLES2 driver, size out of range).
  static std::unique_ptr<OffscreenGl> create(int width, int height, std::string& error);
  // Makes the context that was current before current again.
  ~OffscreenGl();
  OffscreenGl(const OffscreenGl&) = delete;
  OffscreenGl& operator=(const OffscreenGl&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // Makes the context current and binds its render target and viewport again.
  void makeCurrent();
  // Starts a frame: draws held back in a batch go first, then colour (straight RGBA 0..1),
  // depth and stencil are cleared.
  void clear(float r, float g, float b, float a);
  // Reads the render target as RGBA, rows top to bottom.
  void readPixels(std::vector<uint8_t>& rgba);
  // Issues the draws held back in a batch and waits until GL has done everything.
  void finish();

 private:
  OffscreenGl();
  int width_ = 0, height_ = 0;
  std::unique_ptr<engine::graphics::GpuContext> context_;
  std::unique_ptr<engine::graphics::RenderTarget> target_;
};

// PNG files of frames, as the graphics layer writes and reads them.
using engine::graphics::readPng;
using engine::graphics::writePng;

}  // namespace render
}  // namespace swf
