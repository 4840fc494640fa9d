// Masks in a coverage texture: channel and id assignment, the marks pass.
#include "swf/render/MaskCoverage.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"
#include "engine/graphics/GpuDraw.h"
#include "engine/graphics/GpuState.h"

namespace swf {
namespace render {

namespace gfx = engine::graphics;

void MaskCoverage::begin() {
  openFirst_ = marks_.beginMarks();
  open_ = true;
  clip_ = 0;
}

bool MaskCoverage::overlaps(const gfx::IntRect& a, const gfx::IntRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

void MaskCoverage::take(int channel, int id, const gfx::IntRect& box) {
  channel_ = channel;
  id_ = id;
  box_ = box;
  clip_ = (channel + 1) * 256 + id;
  Channel& c = channels_[channel];
  c.nextId = id + 1;
  if (box.width > 0) c.taken.push_back(box);
  float color[4] = {0, 0, 0, 1};
  color[channel] = float(id) / 255.0f;
  marks_.setLastPaintColor(color);
}

bool MaskCoverage::assign(const float viewportHalf[2]) {
  // The marks' pixels, a pixel wider all round (a box is only a bound of them).
  gfx::IntRect box;
  float lo[2], hi[2];
  if (marks_.clipBounds(openFirst_, lo, hi)) {
    int p0[2], p1[2];
    for (int k = 0; k < 2; ++k) {
      const float limit = float(gfx::RenderTarget::kMaxSide);
      p0[k] = int(std::floor(std::clamp((lo[k] + 1) * viewportHalf[k], -limit, limit))) - 1;
      p1[k] = int(std::ceil(std::clamp((hi[k] + 1) * viewportHalf[k], -limit, limit))) + 1;
    }
    box = gfx::IntRect{p0[0], p0[1], p1[0] - p0[0], p1[1] - p0[1]};
  }
  for (int c = 0; c < kChannels; ++c) {
    const Channel& channel = channels_[c];
    if (channel.nextId > kIds) {
      exhausted_ = true;  // the next cycle clears the texture and counts from 1 again
      continue;
    }
    const bool clear = std::none_of(channel.taken.begin(), channel.taken.end(),
                                    [&](const gfx::IntRect& t) { return overlaps(t, box); });
    if (!clear) continue;
    take(c, channel.nextId, box);
    return true;
  }
  return false;
}

void MaskCoverage::close() {
  open_ = false;
  clip_ = 0;
}

void MaskCoverage::abandon() {
  if (open_) marks_.truncate(openFirst_);
  close();
}

bool MaskCoverage::ready() {
  if (failed_) return false;
  const gfx::GpuState& state = gfx::GpuState::instance();
  const int w = std::max(1, state.targetWidth()), h = std::max(1, state.targetHeight());
  if (target_ && target_->width() == w && target_->height() == h) return true;
  target_.reset();
  // Making a target binds it: the target drawn into is bound again after.
  const gfx::IntRect viewport = state.currentViewport();
  const unsigned framebuffer = state.currentFramebuffer();
  const bool stencil = state.targetHasStencil(), depth = state.targetHasDepth();
  const int width = state.targetWidth(), height = state.targetHeight();
  target_ = gfx::RenderTarget::create(w, h, false, "swf render: mask coverage");
  stale_ = true;
  gfx::GpuState::instance().bindFramebuffer(framebuffer, width, height, stencil, depth);
  gfx::GpuState::instance().setViewport(viewport);
  if (!target_) {
    failed_ = true;  // logged by the target; masks keep to the stencil from now on
    return false;
  }
  return true;
}

void MaskCoverage::drawMarks(const GlProgram& markProgram) {
  gfx::GpuState& state = gfx::GpuState::instance();
  const gfx::IntRect viewport = state.currentViewport();
  const unsigned framebuffer = state.currentFramebuffer();
  const int width = state.targetWidth(), height = state.targetHeight();
  const bool stencil = state.targetHasStencil(), depth = state.targetHasDepth();
  const gfx::BlendFunc blend = state.currentBlend();
  const gfx::StencilState stencilState = state.currentStencil();
  const bool* writes = state.currentColorWrite();
  const bool colorWrite[4] = {writes[0], writes[1], writes[2], writes[3]};
  target_->bind();
  if (stale_) {
    static const float kNone[4] = {0, 0, 0, 0};
    gfx::clearTarget(kNone);
    stale_ = false;
  }
  state.setViewport(viewport);
  state.setStencilEnabled(false);
  // A pixel marked twice by one mask keeps its id; other masks of the channel never reach it.
  using F = gfx::BlendFactor;
  using Eq = gfx::BlendEquation;
  state.setBlend(gfx::BlendFunc(F::One, F::One, F::One, F::One, Eq::Max, Eq::Max));
  state.useProgram(markProgram.id);
  state.enableVertexAttribs(FillBatch::kAttribMask);
  marks_.draw(markProgram.uPaints, true);
  state.bindFramebuffer(framebuffer, width, height, stencil, depth);
  state.setViewport(viewport);
  state.setBlend(blend);
  state.setStencil(stencilState);
  state.setColorWrite(colorWrite[0], colorWrite[1], colorWrite[2], colorWrite[3]);
}

void MaskCoverage::clipMap(float out[4]) const {
  const gfx::GpuState& state = gfx::GpuState::instance();
  const gfx::IntRect& v = state.currentViewport();
  const float w = float(target_ ? target_->width() : 1), h = float(target_ ? target_->height() : 1);
  out[0] = 0.5f * float(v.width) / w;
  out[1] = 0.5f * float(v.height) / h;
  out[2] = (float(v.x) + 0.5f * float(v.width)) / w;
  out[3] = (float(v.y) + 0.5f * float(v.height)) / h;
}

void MaskCoverage::nextCycle() {
  // Ids only grow between clears, so the marks of earlier cycles left in the texture are below
  // every id given since: a new mark always wins over them and no content tests for them.
  if (exhausted_) {
    for (Channel& c : channels_) c.nextId = 1;
    stale_ = true;
    exhausted_ = false;
  }
  for (Channel& c : channels_) c.taken.clear();
  if (!open_) {
    marks_.clear();
    return;
  }
  // The open mask's marks and id go on into the next batch.
  marks_.keepFrom(openFirst_);
  openFirst_ = 0;
  if (clip_ != 0) take(channel_, id_, box_);
}

void MaskCoverage::release(bool contextAlive) {
  marks_.releaseGl(contextAlive);
  if (target_ && !contextAlive) target_->abandon();
  target_.reset();
  failed_ = false;
  for (Channel& c : channels_) c.nextId = 1;
  exhausted_ = false;
  close();
}

}  // namespace render
}  // namespace swf
