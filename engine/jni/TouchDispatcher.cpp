// Touches from the host, converted to design units, to the registered delegates.
#include "engine/jni/TouchDispatcher.h"

#include <algorithm>

#include "engine/scene/Director.h"

namespace engine {

TouchDispatcher& TouchDispatcher::shared() {
  static TouchDispatcher dispatcher;
  return dispatcher;
}

void TouchDispatcher::addDelegate(TouchDelegate* delegate) {
  if (!delegate) return;
  if (std::find(delegates_.begin(), delegates_.end(), delegate) != delegates_.end()) return;
  delegates_.push_back(delegate);
}

void TouchDispatcher::removeDelegate(TouchDelegate* delegate) {
  delegates_.erase(std::remove(delegates_.begin(), delegates_.end(), delegate), delegates_.end());
}

void TouchDispatcher::dispatch(Phase phase, int id, float x, float y) {
  if (delegates_.empty()) return;
  const Point location = Director::getInstance()->convertToGL(Point(x, y));
  // A copy, so delegates may register or unregister while the touch is handed out; one that is
  // removed meanwhile is skipped.
  const std::vector<TouchDelegate*> snapshot = delegates_;
  for (TouchDelegate* delegate : snapshot) {
    if (std::find(delegates_.begin(), delegates_.end(), delegate) == delegates_.end()) continue;
    switch (phase) {
      case Phase::kBegan:
        delegate->onTouchBegan(id, location);
        break;
      case Phase::kMoved:
        delegate->onTouchMoved(id, location);
        break;
      case Phase::kEnded:
        delegate->onTouchEnded(id, location);
        break;
    }
  }
}

}  // namespace engine
