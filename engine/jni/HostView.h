// The window the host hands the engine: its frame size in pixels and the renderer drawing into it.
#pragma once

#include "engine/base/Geometry.h"

namespace engine {

class Director;
class FrameRenderer;

// One per process, main (GL) thread only. The host's native side fills it when its GL surface
// exists (frame size, and the renderer when there is GL); the game's launch handler gives it to
// the director. Once given, the director "has its GL view": a later surface creation by the
// host (context loss) must not start the game a second time.
class HostView {
 public:
  static HostView& shared();

  // The frame (window) size in pixels; forwarded to the director once attached.
  void setFrameSize(float width, float height);
  const Size& getFrameSize() const { return frameSize_; }

  // The renderer of the host's surface (not owned; must outlive its use), or null when the
  // host runs without GL. Forwarded to the director once attached.
  void setRenderer(FrameRenderer* renderer);
  FrameRenderer* getRenderer() const { return renderer_; }

  // Hands the frame size and renderer to the director; from then on isAttached() is true.
  void attachToDirector(Director* director);
  bool isAttached() const { return director_ != nullptr; }

  // Forgets everything (process teardown, tests); does not touch the director.
  void reset();

 private:
  HostView() = default;
  Size frameSize_;
  FrameRenderer* renderer_ = nullptr;
  Director* director_ = nullptr;
};

}  // namespace engine
