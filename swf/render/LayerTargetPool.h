// Offscreen targets for layers and filter passes, kept between frames and handed out by size, so
// that frames drawing the same filtered and blended objects make no new GL objects.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/RenderTarget.h"

namespace swf {
namespace render {

// Main (GL) thread only. Targets are matched by exact size and stencil; callers round sizes up
// (roundSide) so that objects which change size a little share targets.
class LayerTargetPool {
 public:
  LayerTargetPool();
  ~LayerTargetPool();
  LayerTargetPool(const LayerTargetPool&) = delete;
  LayerTargetPool& operator=(const LayerTargetPool&) = delete;

  // Pixels all targets of the pool may hold together (at four bytes each): room for a dozen
  // layers and passes over a large phone screen. Past it idle targets go first; when none are
  // left the request fails.
  static constexpr int64_t kMaxPixels = 32ll << 20;
  // Idle targets not handed out for this many displays are deleted.
  static constexpr uint32_t kIdleDisplays = 3600;
  // A side rounded up to the sizes targets are made in.
  static int roundSide(int side) { return (side + 31) / 32 * 32; }

  // A target of that size, bound to nobody in particular, owned by the pool and lent until
  // giveBack(). With `orLarger`, an idle target up to twice the area that holds the size may
  // come instead (the caller uses its whole size), so that an object growing or shrinking a
  // little does not make a target each frame. Null (after a log line naming `what`) when the
  // size is out of range, the budget is spent or the driver refuses the framebuffer.
  engine::graphics::RenderTarget* take(int width, int height, bool stencil, const char* what,
                                       bool orLarger = false);
  void giveBack(const engine::graphics::RenderTarget* target);
  // Ages the idle targets; called once per display.
  void beginDisplay();
  // Deletes every target (context current) or forgets them (context lost).
  void release(bool contextAlive);
  int64_t pixels() const { return pixels_; }

 private:
  struct Entry {
    std::unique_ptr<engine::graphics::RenderTarget> target;
    bool lent = false;
    uint32_t lastUse = 0;
  };
  void drop(size_t index);
  std::vector<Entry> entries_;
  int64_t pixels_ = 0;
  uint32_t clock_ = 0;
};

}  // namespace render
}  // namespace swf
