// The host's window: frame size and renderer, handed to the director by the launch handler.
#include "engine/jni/HostView.h"

#include "engine/scene/Director.h"

namespace engine {

HostView& HostView::shared() {
  static HostView view;
  return view;
}

void HostView::setFrameSize(float width, float height) {
  frameSize_ = Size(width, height);
  if (director_) director_->setFrameSize(width, height);
}

void HostView::setRenderer(FrameRenderer* renderer) {
  renderer_ = renderer;
  if (director_) director_->setFrameRenderer(renderer);
}

void HostView::attachToDirector(Director* director) {
  director_ = director;
  if (!director) return;
  director->setFrameSize(frameSize_.width, frameSize_.height);
  director->setFrameRenderer(renderer_);
}

void HostView::reset() {
  frameSize_ = Size();
  renderer_ = nullptr;
  director_ = nullptr;
}

}  // namespace engine
