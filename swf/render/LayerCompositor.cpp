// Layer targets for grouped display objects and the blend of a layer onto the target below.
#include "swf/render/LayerCompositor.h"

#include "engine/base/Log.h"
#include "engine/graphics/GpuDraw.h"
#include "engine/graphics/GpuState.h"
#include "engine/graphics/GpuTexture.h"
#include "engine/graphics/ShaderCompiler.h"
#include "swf/render/LayerQuad.h"

namespace swf {
namespace render {

namespace {

namespace gfx = engine::graphics;
using gfx::GpuState;

// Both inputs are premultiplied. Separable modes follow the usual compositing of a source S
// (the layer) over a backdrop B: (1 - ab) S + (1 - as) B + as ab f(b, s) on straight colours;
// add and subtract work on the premultiplied colours; erase and alpha change the backdrop's
// alpha only. Mode numbers are the file's (PlaceObject3).
const char* kCompositeFragment = R"(
uniform sampler2D u_layer;
uniform sampler2D u_backdrop;
uniform int u_mode;
vec3 screen(vec3 b, vec3 s) { return b + s - b * s; }
vec3 hardLight(vec3 b, vec3 s) {
  return mix(b * 2.0 * s, screen(b, 2.0 * s - 1.0), step(0.5, s));
}
vec3 separable(vec3 b, vec3 s) {
  if (u_mode == 3) return b * s;
  if (u_mode == 4) return screen(b, s);
  if (u_mode == 5) return max(b, s);
  if (u_mode == 6) return min(b, s);
  if (u_mode == 7) return abs(b - s);
  if (u_mode == 13) return hardLight(s, b);
  if (u_mode == 14) return hardLight(b, s);
  return s;
}
void main() {
  vec4 S = texture2D(u_layer, v_uv);
  vec4 B = texture2D(u_backdrop, v_uv);
  float a = S.a + B.a - S.a * B.a;
  vec3 rgb;
  if (u_mode == 8) {
    rgb = min(B.rgb + S.rgb, 1.0);
  } else if (u_mode == 9) {
    rgb = max(B.rgb - S.rgb, 0.0);
  } else if (u_mode == 10) {
    rgb = (1.0 - S.a) * B.rgb + S.a * (B.a - B.rgb);
  } else if (u_mode == 11) {
    rgb = B.rgb * S.a;
    a = B.a * S.a;
  } else if (u_mode == 12) {
    rgb = B.rgb * (1.0 - S.a);
    a = B.a * (1.0 - S.a);
  } else if (u_mode >= 3 && u_mode <= 14) {
    vec3 s = S.a > 0.0 ? S.rgb / S.a : vec3(0.0);
    vec3 b = B.a > 0.0 ? B.rgb / B.a : vec3(0.0);
    rgb = (1.0 - B.a) * S.rgb + (1.0 - S.a) * B.rgb + S.a * B.a * separable(b, s);
  } else {
    rgb = S.rgb + (1.0 - S.a) * B.rgb;
  }
  gl_FragColor = vec4(rgb, a);
}
)";

}  // namespace

LayerCompositor::~LayerCompositor() = default;

void LayerCompositor::beginDisplay() {
  depth_ = 0;
  filters_.beginDisplay();
  const GpuState& state = GpuState::instance();
  baseFramebuffer_ = state.currentFramebuffer();
  baseWidth_ = state.targetWidth();
  baseHeight_ = state.targetHeight();
  baseStencil_ = state.targetHasStencil();
  baseDepth_ = state.targetHasDepth();
  viewport_ = state.currentViewport();
  if (viewport_.width < 1) viewport_.width = 1;
  if (viewport_.height < 1) viewport_.height = 1;
}

bool LayerCompositor::layerHasStencil() const {
  return depth_ > 0 && targets_[size_t(depth_ - 1)]->hasStencil();
}

// The target below the top layer, with its viewport.
void LayerCompositor::bindBelow() {
  GpuState& state = GpuState::instance();
  if (depth_ == 0) {
    state.bindFramebuffer(baseFramebuffer_, baseWidth_, baseHeight_, baseStencil_, baseDepth_);
    state.setViewport(viewport_);
  } else {
    targets_[size_t(depth_ - 1)]->bind();
  }
}

bool LayerCompositor::push() {
  const int w = viewport_.width, h = viewport_.height;
  bool ok = depth_ < kMaxDepth && compositeProgram();
  if (ok) {
    if (targets_.size() <= size_t(depth_)) targets_.resize(size_t(depth_) + 1);
    auto& t = targets_[size_t(depth_)];
    if (!t || t->width() != w || t->height() != h)
      t = gfx::RenderTarget::create(w, h, /*stencil=*/true, "swf render: blend layer");
    ok = t != nullptr;
  }
  if (!ok) {
    if (!reported_)
      engine::log("swf render: no layer for a blended object (%s); drawn without one",
                  depth_ >= kMaxDepth ? "nested too deep" : "no framebuffer");
    reported_ = true;
    return false;
  }
  targets_[size_t(depth_)]->bind();
  ++depth_;
  const float clear[4] = {0, 0, 0, 0};
  gfx::clearTarget(clear, 0);
  return true;
}

void LayerCompositor::pop(BlendMode mode) {
  if (depth_ == 0) return;
  composite(targets_[size_t(depth_ - 1)]->colorTexture(), mode);
}

void LayerCompositor::popFiltered(const FilterList& filters, float scaleX, float scaleY,
                                  const gfx::IntRect& region) {
  if (depth_ == 0) return;
  const unsigned layer = targets_[size_t(depth_ - 1)]->colorTexture();
  composite(
      filters_.apply(filters, layer, viewport_.width, viewport_.height, scaleX, scaleY, region),
      BlendMode::Normal);
}

void LayerCompositor::composite(unsigned texture, BlendMode mode) {
  --depth_;
  const int w = viewport_.width, h = viewport_.height;
  // The pixels below, for the blend in the shader (made before the target below is bound:
  // making a target binds it).
  if (!backdrop_ || backdrop_->width() != w || backdrop_->height() != h)
    backdrop_ = gfx::RenderTarget::create(w, h, /*stencil=*/false, "swf render: blend backdrop");
  bindBelow();
  if (!backdrop_) return;  // logged; the layer's content is lost this once
  const bool onBase = depth_ == 0;
  gfx::copyTargetToTexture(backdrop_->colorTexture(), onBase ? viewport_.x : 0,
                           onBase ? viewport_.y : 0, w, h);
  GpuState& state = GpuState::instance();
  state.bindTexture(1, backdrop_->colorTexture());
  state.bindTexture(0, texture);
  state.useProgram(program_);
  gfx::setUniform(uMode_, int(mode));
  drawLayerQuad(quad_);
}

bool LayerCompositor::compositeProgram() {
  if (programTried_) return program_ != 0;
  programTried_ = true;
  program_ = buildLayerProgram(kCompositeFragment, "swf render: layer blend program");
  if (!program_) return false;
  uMode_ = gfx::uniformLocation(program_, "u_mode");
  gfx::setSamplerUnit(program_, gfx::uniformLocation(program_, "u_layer"), 0);
  gfx::setSamplerUnit(program_, gfx::uniformLocation(program_, "u_backdrop"), 1);
  quad_ = makeLayerQuad();
  return true;
}

void LayerCompositor::release(bool contextAlive) {
  if (contextAlive) {
    gfx::deleteProgram(program_);
    gfx::deleteBuffer(quad_);
  } else {
    for (auto& t : targets_)
      if (t) t->abandon();
    if (backdrop_) backdrop_->abandon();
  }
  filters_.release(contextAlive);
  targets_.clear();
  backdrop_.reset();
  program_ = quad_ = 0;
  programTried_ = false;
  depth_ = 0;
}

}  // namespace render
}  // namespace swf
