// What the user does to a window: mouse presses, drags and releases, the keys a host acts on, and
// the close button, queued in order until the host takes them.
#pragma once

#include <cstddef>

namespace engine {
namespace graphics {

struct WindowInput {
  // Numbered as the host's Java side reads them; keep them in step with EngineRenderer.java.
  enum class Kind : int {
    kPress = 1,
    kDrag = 2,
    kRelease = 3,
    kBackKey = 4,
    kReloadKey = 5,
    kClose = 6
  };
  Kind kind;
  // Window pixels, origin top left (presses, drags and releases; 0 for the others).
  int x = 0;
  int y = 0;
};

// A bounded queue, filled where window events are drained (main thread) and emptied by the host
// once per frame. Drags in a row merge into the latest, so a moving mouse cannot fill it; beyond
// its capacity new input is dropped (logged once per overflow), so a host that never takes it
// costs nothing.
class WindowInputQueue {
 public:
  static constexpr size_t kCapacity = 128;

  void push(const WindowInput& input);
  // Moves up to `max` of the oldest inputs into `out`; returns how many.
  size_t take(WindowInput* out, size_t max);
  size_t size() const { return count_; }

 private:
  WindowInput items_[kCapacity] = {};
  size_t head_ = 0;  // oldest
  size_t count_ = 0;
  bool overflowed_ = false;
};

}  // namespace graphics
}  // namespace engine
