// What the Director needs from the renderer: frame begin/end and the window geometry. The GL
// view implements it; without one, frames are computed but nothing is drawn.
#pragma once

#include "engine/base/Geometry.h"
#include "engine/base/Mat4.h"

namespace engine {

class FrameRenderer {
 public:
  // A renderer that goes away detaches itself from the Director, which then draws nothing. (A
  // hook the Director installs, so that renderers need not link the scene library.)
  virtual ~FrameRenderer() {
    if (destroyedHook) destroyedHook(this);
  }
  inline static void (*destroyedHook)(FrameRenderer* renderer) = nullptr;

  // Before the running scene is visited: make the context current, clear the frame.
  virtual void beginFrame() = 0;
  // After the scene was drawn: present the frame (swap buffers or read it back).
  virtual void endFrame() = 0;
  // The window (frame) size in pixels, the viewport rectangle in pixels (the design area scaled,
  // centred in the frame; it may reach outside the frame) and the projection over the design
  // size. Called when the renderer is installed and whenever any of them changes.
  virtual void onViewChanged(const Size& frameSize, const Rect& viewport, const Mat4& projection) {
    (void)frameSize;
    (void)viewport;
    (void)projection;
  }
};

}  // namespace engine
