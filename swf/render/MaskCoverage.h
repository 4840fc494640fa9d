// Masks drawn into a coverage texture instead of the stencil: every mask of a batch marks its own
// id in one of the texture's channels, so the content of many masks is drawn in one call.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/graphics/GraphicsTypes.h"
#include "engine/graphics/RenderTarget.h"
#include "swf/render/FillBatch.h"
#include "swf/render/GlPrograms.h"

namespace swf {
namespace render {

// Main (GL) thread. A cycle is what one pending batch needs: the marks of its masks, drawn into
// the texture just before the batch. Masks of a cycle that share a channel must have disjoint
// pixels (their boxes are kept apart), since a channel holds one id a pixel and blending keeps
// the largest. Ids are unique within a channel and grow from cycle to cycle until one channel
// runs out; only then is the texture cleared. The mask being marked or in force when a cycle
// ends is carried into the next one with its id.
class MaskCoverage {
 public:
  static constexpr int kChannels = 3;  // red, green, blue; ids 1..255 in each
  static constexpr int kIds = 255;

  MaskCoverage() = default;
  ~MaskCoverage() = default;
  MaskCoverage(const MaskCoverage&) = delete;
  MaskCoverage& operator=(const MaskCoverage&) = delete;

  FillBatch& marks() { return marks_; }
  bool open() const { return open_; }
  // Starts the marks of a new mask (the caller draws the pending batch first when the marks have
  // no paint room or vertex room left).
  void begin();
  // The mask's marks are complete: it takes a channel and an id whose pixels no other mask of
  // the cycle in that channel touches. False when none is left (the caller draws the pending
  // batch, which starts a new cycle, and asks again). `viewportHalf`: clip space to pixels.
  bool assign(const float viewportHalf[2]);
  // The clip of the open mask for FillBatch::setClip (0 before assign).
  int clip() const { return clip_; }
  // The mask is popped: its marks stay for the content already in the batch.
  void close();
  // The mask goes to the stencil instead: its marks are dropped.
  void abandon();
  // Ensures a coverage texture the size of the bound target; false (logged once) when none can
  // be had.
  bool ready();
  // Draws the cycle's marks into the coverage texture with `markProgram` (a batch program) and
  // binds the target and viewport that were bound again.
  // Blend, stencil and colour write state are put back as they were.
  void drawMarks(const GlProgram& markProgram);
  unsigned texture() const { return target_ ? target_->colorTexture() : 0; }
  // u_clipMap for the bound target's viewport: clip x, y to texel centres of the texture.
  void clipMap(float out[4]) const;
  // Starts the next cycle (after the pending batch was drawn).
  void nextCycle();
  // Forgets the GL objects (context gone) or deletes them.
  void release(bool contextAlive);

 private:
  struct Channel {
    int nextId = 1;
    std::vector<engine::graphics::IntRect> taken;  // pixel boxes of its masks this cycle
  };
  static bool overlaps(const engine::graphics::IntRect& a, const engine::graphics::IntRect& b);
  void take(int channel, int id, const engine::graphics::IntRect& box);

  FillBatch marks_;
  std::unique_ptr<engine::graphics::RenderTarget> target_;
  bool failed_ = false;
  bool stale_ = true;       // the texture needs clearing before the next marks
  bool exhausted_ = false;  // a channel ran out of ids this cycle
  Channel channels_[kChannels];
  bool open_ = false;
  size_t openFirst_ = 0;  // first vertex of the open mask's marks
  int clip_ = 0;
  int channel_ = 0, id_ = 0;
  engine::graphics::IntRect box_;
};

}  // namespace render
}  // namespace swf
