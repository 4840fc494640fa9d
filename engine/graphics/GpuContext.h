// An OpenGL ES 2.0 context through EGL: headless (Mesa's surfaceless platform, then the device
// platform, then the default display) or on an X11 window when asked for and a display is
// there. Creating one makes it current and puts the state cache in its default state. Main (GL)
// thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/graphics/WindowInput.h"

namespace engine {
namespace graphics {

class RenderTarget;

class GpuContext {
 public:
  struct Options {
    // Ask for an X11 window of this size; without a display (or X11 support) the context stays
    // headless, with a log line.
    bool window = false;
    int windowWidth = 640;
    int windowHeight = 1110;
    std::string title = "game";
    // How to reach a headless display: "" tries surfaceless, device, then the default display;
    // "surfaceless", "device" or "default" ask for that one only. The default display picks its
    // platform from the process environment (EGL_PLATFORM), which the host or the tool that
    // starts the process sets: library code never changes the environment.
    std::string headlessPlatform;
    // Prefix of log lines ("GLView", "swf snapshot", ...).
    std::string owner = "graphics";
  };

  // The context, current; null after a log line when EGL or GL fails.
  static std::unique_ptr<GpuContext> create(const Options& options);
  // The context that is current through this layer, or null.
  static GpuContext* current();
  // Makes the context that was current before this one current again (when it still lives).
  ~GpuContext();
  GpuContext(const GpuContext&) = delete;
  GpuContext& operator=(const GpuContext&) = delete;

  // Makes this context current; switching from another one forgets the state cache (it
  // describes the other context). False with a log line on failure.
  bool makeCurrent();
  bool isWindowed() const { return window_ != 0; }
  unsigned generation() const { return generation_; }
  // "surfaceless", "device", "default" or "x11".
  const std::string& platformName() const { return platform_; }
  void resizeWindow(int width, int height);
  // Copies `frame`'s colour to the window with one quad, swaps and drains window events (the
  // user's into windowInput()). Nothing happens headless.
  void present(const RenderTarget& frame);
  // The window's mouse, key and close input since it was last taken; always empty headless.
  WindowInputQueue& windowInput() { return windowInput_; }

 private:
  GpuContext() = default;
  bool init(const Options& options);
  bool initDisplay(bool window);
  bool chooseConfigAndContext(bool window);
  void releaseBlit();

  Options options_;
  void* display_ = nullptr;  // EGLDisplay
  void* config_ = nullptr;   // EGLConfig
  void* context_ = nullptr;  // EGLContext
  void* surface_ = nullptr;  // EGLSurface (pbuffer, window, or none)
  void* xDisplay_ = nullptr;
  unsigned long window_ = 0;
  int windowWidth_ = 0, windowHeight_ = 0;
  std::string platform_;
  GpuContext* previous_ = nullptr;
  unsigned generation_ = 0;  // this context's id for GpuState::contextGeneration
  unsigned blitProgram_ = 0;
  unsigned blitBuffer_ = 0;
  WindowInputQueue windowInput_;
};

}  // namespace graphics
}  // namespace engine
