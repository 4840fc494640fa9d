// Reuse of layer and filter targets by size, within a pixel budget.
#include "swf/render/LayerTargetPool.h"

#include "engine/base/Log.h"

namespace swf {
namespace render {

namespace gfx = engine::graphics;

// Pointers lent out survive growth and erasure of entries_, since each target lives behind a
// unique_ptr and only the Entry moves.
LayerTargetPool::LayerTargetPool() { entries_.reserve(32); }

LayerTargetPool::~LayerTargetPool() = default;

// Searches the idle targets with the same stencil choice first, and makes a new one only when none
// fits.
gfx::RenderTarget* LayerTargetPool::take(int width, int height, bool stencil, const char* what,
                                         bool orLarger) {
  const int64_t wanted = int64_t(width) * height;
  Entry* best = nullptr;
  int64_t bestArea = 0;
  for (Entry& e : entries_) {
    const int w = e.target->width(), h = e.target->height();
    if (e.lent || e.target->hasStencil() != stencil) continue;
    const int64_t area = int64_t(w) * h;
    // For 100x100 with orLarger, wanted is 10000: an idle 128x128 (16384) fits, a 160x128 (20480)
    // is over twice the area and does not.
    const bool fits = (w == width && h == height) ||
                      (orLarger && w >= width && h >= height && area <= 2 * wanted);
    if (fits && (!best || area < bestArea)) {
      best = &e;
      bestArea = area;
    }
  }
  if (best) {
    best->lent = true;
    best->lastUse = clock_;
    return best->target.get();
  }
  if (width <= 0 || height <= 0 || width > gfx::RenderTarget::kMaxSide ||
      height > gfx::RenderTarget::kMaxSide)
    return nullptr;
  // Idle targets make room, the longest unused first.
  while (pixels_ + wanted > kMaxPixels) {
    // The value entries_.size() means that no idle entry has been found yet.
    size_t oldest = entries_.size();
    for (size_t i = 0; i < entries_.size(); ++i)
      if (!entries_[i].lent &&
          (oldest == entries_.size() || entries_[i].lastUse < entries_[oldest].lastUse))
        oldest = i;
    // Everything left is lent, or nothing is left, so no room can be made; idle targets dropped by
    // earlier rounds stay gone.
    if (oldest == entries_.size()) {
      engine::log("%s: %dx%d pixels would pass the layers' budget of %lld pixels", what, width,
                  height, static_cast<long long>(kMaxPixels));
      return nullptr;
    }
    drop(oldest);
  }
  auto target = gfx::RenderTarget::create(width, height, stencil, what);
  if (!target) return nullptr;
  pixels_ += wanted;
  entries_.push_back(Entry{std::move(target), true, clock_});
  return entries_.back().target.get();
}

// Leaves lastUse alone, so a target's age counts from when it was taken, not from its return.
void LayerTargetPool::giveBack(const gfx::RenderTarget* target) {
  for (Entry& e : entries_)
    if (e.target.get() == target) e.lent = false;
}

void LayerTargetPool::beginDisplay() {
  ++clock_;
  // Runs backwards because drop() erases and shifts the later entries down. A target last taken at
  // clock 10 survives 3610 and goes at 3611.
  for (size_t i = entries_.size(); i-- > 0;)
    if (!entries_[i].lent && clock_ - entries_[i].lastUse > kIdleDisplays) drop(i);
}

void LayerTargetPool::drop(size_t index) {
  // The size has to be read before the erase, which destroys the target t refers to.
  const gfx::RenderTarget& t = *entries_[index].target;
  pixels_ -= int64_t(t.width()) * t.height();
  entries_.erase(entries_.begin() + std::ptrdiff_t(index));
}

// Lent targets go too, so pointers from take() must not be used after this.
void LayerTargetPool::release(bool contextAlive) {
  if (!contextAlive)
    for (Entry& e : entries_) e.target->abandon();
  entries_.clear();
  pixels_ = 0;
}

}  // namespace render
}  // namespace swf
