// The window input queue: order kept, drags merged, bounded.
#include "engine/graphics/WindowInput.h"

#include "engine/base/Log.h"

namespace engine {
namespace graphics {

void WindowInputQueue::push(const WindowInput& input) {
  if (count_ > 0 && input.kind == WindowInput::Kind::kDrag) {
    WindowInput& last = items_[(head_ + count_ - 1) % kCapacity];
    if (last.kind == WindowInput::Kind::kDrag) {
      last = input;  // only where the mouse is now matters
      return;
    }
  }
  if (count_ == kCapacity) {
    if (!overflowed_) log("graphics: window input is not being taken; dropping new input");
    overflowed_ = true;
    return;
  }
  items_[(head_ + count_) % kCapacity] = input;
  ++count_;
}

size_t WindowInputQueue::take(WindowInput* out, size_t max) {
  size_t taken = 0;
  while (taken < max && count_ > 0) {
    out[taken++] = items_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
  }
  if (count_ < kCapacity) overflowed_ = false;
  return taken;
}

}  // namespace graphics
}  // namespace engine
