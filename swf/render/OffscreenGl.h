// A headless GLES2 context with its own framebuffer (colour + stencil), for tools, tests and
// benchmarks that render movies without a window. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace swf {
namespace render {

class OffscreenGl {
 public:
  // Makes a surfaceless EGL display, a GLES2 context and a width x height framebuffer object
  // with an RGBA colour buffer and an 8-bit stencil buffer, current and bound, viewport set.
  // Null with `error` set when any step fails (no EGL, no GLES2 driver, size out of range).
  static std::unique_ptr<OffscreenGl> create(int width, int height, std::string& error);
  ~OffscreenGl();
  OffscreenGl(const OffscreenGl&) = delete;
  OffscreenGl& operator=(const OffscreenGl&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // Makes the context current and binds its framebuffer and viewport again.
  void makeCurrent();
  // Clears colour (straight RGBA 0..1) and stencil.
  void clear(float r, float g, float b, float a);
  // Reads the framebuffer as RGBA, rows top to bottom (GL reads bottom-up; flipped here).
  void readPixels(std::vector<uint8_t>& rgba);
  void finish();

 private:
  OffscreenGl() = default;
  int width_ = 0, height_ = 0;
  void* display_ = nullptr;
  void* context_ = nullptr;
  unsigned fbo_ = 0, color_ = 0, stencil_ = 0;
};

// Writes straight RGBA rows (top to bottom) as a PNG file. False with `error` on failure.
bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              std::string& error);
// Reads a PNG file into straight RGBA rows. False with `error` on failure.
bool readPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba,
             std::string& error);

}  // namespace render
}  // namespace swf
