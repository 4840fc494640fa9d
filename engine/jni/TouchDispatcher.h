// Touches from the host, in design units, handed to the delegates that asked for them.
#pragma once

#include <vector>

#include "engine/base/Geometry.h"

namespace engine {

class TouchDelegate {
 public:
  virtual ~TouchDelegate() = default;
  // `id` tells fingers apart; `location` is in design units (origin bottom left).
  virtual void onTouchBegan(int id, const Point& location) = 0;
  virtual void onTouchMoved(int id, const Point& location) = 0;
  virtual void onTouchEnded(int id, const Point& location) = 0;
};

// Main (GL) thread only. A node that never registers (the splash, for one) gets no touches.
class TouchDispatcher {
 public:
  enum class Phase { kBegan, kMoved, kEnded };

  static TouchDispatcher& shared();

  // The delegate is not owned and must be removed before it is destroyed. Adding one twice has
  // no effect.
  void addDelegate(TouchDelegate* delegate);
  void removeDelegate(TouchDelegate* delegate);
  size_t delegateCount() const { return delegates_.size(); }

  // A touch at window pixel (x, y) (origin top left), converted through the director and given
  // to every delegate in registration order. Delegates may add or remove delegates meanwhile.
  void dispatch(Phase phase, int id, float x, float y);

 private:
  TouchDispatcher() = default;
  std::vector<TouchDelegate*> delegates_;
};

}  // namespace engine
