// The GL view: an EGL context with OpenGL ES 2.0, headless by default (Mesa's surfaceless or
// device platform, rendering into a frame-sized framebuffer object), or an X11 window when asked
// for and a display is there. It is the Director's frame renderer. Main (GL) thread only.
//
//   auto view = GLView::create();                  // 640 x 1110, headless
//   Director* director = Director::getInstance();
//   director->setFrameSize(640, 1110);
//   director->setFrameRenderer(view.get());       // the view follows the frame size from now on
//   ... director->mainLoop(dt) per frame ...
//   view->saveScreenshot("shot.png");             // the last frame
//
// Every frame is drawn into a framebuffer object (with depth and stencil), so readPixels works
// the same with or without a window; a window gets the frame copied to it and swapped. Textures,
// sprites and labels need a live view; destroying it empties the TextureCache, and textures still
// held elsewhere lose their GL objects (they then draw nothing).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Mat4.h"
#include "engine/graphics/WindowInput.h"
#include "engine/render/FrameRenderer.h"
#include "engine/render/QuadRenderer.h"

namespace engine {

namespace graphics {
class GpuContext;
class RenderTarget;
}  // namespace graphics

class Image;

class GLView : public FrameRenderer {
 public:
  struct Options {
    int width = 640;
    int height = 1110;
    // Ask for an X11 window; without a display (or X11 support) the view stays headless, with
    // a log line.
    bool window = false;
    std::string title = "game";
    // How to reach a headless display (graphics::GpuContext::Options::headlessPlatform): empty
    // tries them all.
    std::string headlessPlatform;
  };

  // Creates the context and makes it current; null after a log line when EGL or GL fails, or
  // when another view is alive (one context per process).
  static std::unique_ptr<GLView> create(const Options& options);
  static std::unique_ptr<GLView> create() { return create(Options()); }
  // The live view, or null.
  static GLView* current();
  ~GLView() override;
  GLView(const GLView&) = delete;
  GLView& operator=(const GLView&) = delete;

  // Resizes the frame (and the window). False with a log line for sizes GL cannot hold.
  bool setFrameSize(int width, int height);
  int getFrameWidth() const { return width_; }
  int getFrameHeight() const { return height_; }
  bool isWindowed() const;
  // Moves up to `max` of the window's oldest mouse, key and close inputs into `out` (drained
  // when each frame is shown); returns how many. Always 0 headless.
  size_t takeWindowInput(graphics::WindowInput* out, size_t max);
  // How the display was reached: "surfaceless", "device", "default", "x11".
  const std::string& platformName() const;
  bool makeCurrent();
  void setClearColor(float r, float g, float b, float a);

  // FrameRenderer: clear, draw, present. Without a Director the viewport is the whole frame and
  // the projection is orthographic over the frame in pixels.
  void beginFrame() override;
  void endFrame() override;
  void onViewChanged(const Size& frameSize, const Rect& viewport, const Mat4& projection) override;

  // The last frame as an RGBA image, rows top to bottom. False with a log line on failure.
  bool readPixels(Image* out);
  // readPixels + PNG writer.
  bool saveScreenshot(const std::string& path);

  // Quads and draw calls of the last finished frame.
  const QuadRenderer::Stats& lastFrameStats() const { return lastStats_; }

 private:
  GLView();
  bool init(const Options& options);
  void releaseEngineObjects();

  std::unique_ptr<graphics::GpuContext> context_;
  std::unique_ptr<graphics::RenderTarget> frame_;
  int width_ = 0;
  int height_ = 0;
  float clear_[4] = {0, 0, 0, 1};
  Rect viewport_;
  bool viewportSet_ = false;
  Mat4 projection_;
  QuadRenderer::Stats lastStats_;
  std::vector<uint8_t> pixels_;
};

}  // namespace engine
