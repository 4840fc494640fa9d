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

#include <memory>
#include <string>

#include "engine/base/Geometry.h"
#include "engine/base/Mat4.h"
#include "engine/render/QuadRenderer.h"
#include "engine/scene/FrameRenderer.h"

namespace engine {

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
  bool isWindowed() const { return window_ != 0; }
  // How the display was reached: "surfaceless", "device", "default", "x11".
  const std::string& platformName() const { return platform_; }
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
  GLView() = default;
  bool init(const Options& options);
  bool initDisplay(bool window);
  bool createFramebuffer();
  void destroyFramebuffer();
  void presentToWindow();

  void* display_ = nullptr;  // EGLDisplay
  void* config_ = nullptr;   // EGLConfig
  void* context_ = nullptr;  // EGLContext
  void* surface_ = nullptr;  // EGLSurface (pbuffer, window, or none)
  void* xDisplay_ = nullptr;
  unsigned long window_ = 0;
  std::string platform_;

  int width_ = 0;
  int height_ = 0;
  unsigned fbo_ = 0;
  unsigned colorTexture_ = 0;
  unsigned depthStencil_ = 0;
  unsigned blitBuffer_ = 0;
  float clear_[4] = {0, 0, 0, 1};
  Rect viewport_;
  bool viewportSet_ = false;
  Mat4 projection_;
  QuadRenderer::Stats lastStats_;
};

}  // namespace engine
