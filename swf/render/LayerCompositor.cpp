// Layer targets for grouped display objects and the blend of a layer onto the target below.
#include "swf/render/LayerCompositor.h"

#include <algorithm>
#include <cmath>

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
// The quad covers the pixels composited; u_layer_uv maps them onto the layer (scale, offset),
// outside which the object is transparent, and u_backdrop_uv onto the copy of those pixels.
uniform vec4 u_layer_uv;
uniform vec4 u_backdrop_uv;  // xy: scale
void main() {
  vec2 uv = v_uv * u_layer_uv.xy + u_layer_uv.zw;
  vec2 inside = step(vec2(0.0), uv) * step(uv, vec2(1.0));
  vec4 S = texture2D(u_layer, uv) * (inside.x * inside.y);
  vec4 B = texture2D(u_backdrop, v_uv * u_backdrop_uv.xy);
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

// A filter's result drawn as it is; the blend puts it over the target.
const char* kCopyFragment = R"(
uniform sampler2D u_layer;
void main() { gl_FragColor = texture2D(u_layer, v_uv); }
)";

// A group's pixels through a colour transform, which works on straight colour.
const char* kTransformFragment = R"(
uniform sampler2D u_layer;
uniform vec4 u_mul;
uniform vec4 u_add;  // 0..1 units
void main() {
  vec4 p = texture2D(u_layer, v_uv);
  vec4 c = p.a > 0.0 ? clamp(vec4(p.rgb / p.a, p.a) * u_mul + u_add, 0.0, 1.0) : vec4(0.0);
  gl_FragColor = vec4(c.rgb * c.a, c.a);
}
)";

gfx::IntRect intersect(const gfx::IntRect& a, const gfx::IntRect& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width);
  const int y1 = std::min(a.y + a.height, b.y + b.height);
  return gfx::IntRect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Whole view pixels from lo to hi, kept within twice the largest target side of the view so
// the sums below stay in range (nothing that far out can reach it within a layer's budget).
gfx::IntRect pixelBox(const float lo[2], const float hi[2]) {
  const float limit = 2.0f * gfx::RenderTarget::kMaxSide;
  const float x0 = std::floor(std::clamp(lo[0], -limit, limit));
  const float y0 = std::floor(std::clamp(lo[1], -limit, limit));
  const float x1 = std::ceil(std::clamp(hi[0], -limit, limit));
  const float y1 = std::ceil(std::clamp(hi[1], -limit, limit));
  return gfx::IntRect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

}  // namespace

LayerCompositor::LayerCompositor() = default;

LayerCompositor::~LayerCompositor() = default;

void LayerCompositor::beginDisplay() {
  depth_ = 0;
  pixelsThisDisplay_ = 0;
  pool_.beginDisplay();
  const GpuState& state = GpuState::instance();
  baseFramebuffer_ = state.currentFramebuffer();
  baseWidth_ = state.targetWidth();
  baseHeight_ = state.targetHeight();
  baseStencil_ = state.targetHasStencil();
  baseDepth_ = state.targetHasDepth();
  viewport_ = state.currentViewport();
  if (viewport_.width < 1) viewport_.width = 1;
  if (viewport_.height < 1) viewport_.height = 1;
  viewRect_ = gfx::IntRect{0, 0, viewport_.width, viewport_.height};
  filters_.beginDisplay(int64_t(viewport_.width) * viewport_.height);
}

bool LayerCompositor::layerHasStencil() const {
  return depth_ > 0 && layers_[depth_ - 1].target->hasStencil();
}

const gfx::IntRect& LayerCompositor::targetRect() const {
  return depth_ > 0 ? layers_[depth_ - 1].rect : viewRect_;
}

// The target below the top layer, with its viewport.
void LayerCompositor::bindBelow() {
  GpuState& state = GpuState::instance();
  if (depth_ == 0) {
    state.bindFramebuffer(baseFramebuffer_, baseWidth_, baseHeight_, baseStencil_, baseDepth_);
    state.setViewport(viewport_);
  } else {
    layers_[depth_ - 1].target->bind();
  }
}

bool LayerCompositor::push() { return pushRect(targetRect(), false); }

bool LayerCompositor::pushBlended(const float objectMin[2], const float objectMax[2], bool known) {
  const gfx::IntRect& below = targetRect();
  if (!known) return pushRect(below, false);
  // Four pixels more, as the renderer's culling allows: strokes at least a pixel wide and the
  // edges' anti-aliasing may pass the bounds.
  const float lo[2] = {objectMin[0] - 4, objectMin[1] - 4};
  const float hi[2] = {objectMax[0] + 4, objectMax[1] + 4};
  gfx::IntRect rect = intersect(pixelBox(lo, hi), below);
  // Wholly out of sight: the smallest layer, in which nothing lands.
  if (rect.width == 0 || rect.height == 0) rect = gfx::IntRect{below.x, below.y, 1, 1};
  if (rect == below) return pushRect(below, false);
  return pushRect(rect, true);
}

bool LayerCompositor::pushFiltered(const float objectMin[2], const float objectMax[2], bool known,
                                   const float reach[2]) {
  const gfx::IntRect& below = targetRect();
  // The target below as it is (not rounded up): an object of unknown extent costs what a
  // layer over that target costs.
  if (!known || !std::isfinite(reach[0]) || !std::isfinite(reach[1])) return pushRect(below, false);
  // The object's pixels within reach of the target below are what its filters read there, and
  // its filters' output spreads as far; two pixels more for the edges' anti-aliasing.
  const float grow[2] = {std::min(reach[0], float(gfx::RenderTarget::kMaxSide)) + 2,
                         std::min(reach[1], float(gfx::RenderTarget::kMaxSide)) + 2};
  const float lo[2] = {objectMin[0] - grow[0], objectMin[1] - grow[1]};
  const float hi[2] = {objectMax[0] + grow[0], objectMax[1] + grow[1]};
  const float belowLo[2] = {below.x - grow[0], below.y - grow[1]};
  const float belowHi[2] = {below.x + below.width + grow[0], below.y + below.height + grow[1]};
  const gfx::IntRect object = pixelBox(lo, hi), needed = pixelBox(belowLo, belowHi);
  gfx::IntRect rect = intersect(object, needed);
  if (rect.width == 0 || rect.height == 0) {
    // Nothing of it reaches the target below: the smallest layer, in which nothing lands.
    rect = gfx::IntRect{below.x, below.y, 1, 1};
  }
  const int maxSide =
      std::min(gfx::maxTextureSize() > 0 ? gfx::maxTextureSize() : gfx::RenderTarget::kMaxSide,
               int(gfx::RenderTarget::kMaxSide));
  const int64_t maxPixels =
      std::max(kMaxFilterLayerPixels, int64_t(below.width) * int64_t(below.height));
  const int w = LayerTargetPool::roundSide(rect.width);
  const int h = LayerTargetPool::roundSide(rect.height);
  if (w > maxSide || h > maxSide || int64_t(w) * h > maxPixels) {
    if (!budgetReported_)
      engine::log(
          "swf render: a filtered object's layer of %dx%d pixels is over the budget; "
          "its filters see only what lies in view",
          rect.width, rect.height);
    budgetReported_ = true;
    rect = intersect(rect, below);
    if (rect.width == 0 || rect.height == 0) rect = gfx::IntRect{below.x, below.y, 1, 1};
  }
  return pushRect(rect, rect != below);
}

bool LayerCompositor::pushRect(const gfx::IntRect& wanted, bool roundUp) {
  gfx::IntRect rect = wanted;
  if (roundUp) {
    rect.width = LayerTargetPool::roundSide(rect.width);
    rect.height = LayerTargetPool::roundSide(rect.height);
  }
  gfx::RenderTarget* target = nullptr;
  // A rounded-up layer may be larger still: it only has to hold the rectangle.
  if (depth_ < kMaxDepth && programs())
    target = pool_.take(rect.width, rect.height, /*stencil=*/true, "swf render: layer", roundUp);
  if (!target) {
    if (!reported_)
      engine::log("swf render: no layer for a blended or filtered object (%s); drawn without one",
                  depth_ >= kMaxDepth ? "nested too deep" : "no framebuffer");
    reported_ = true;
    return false;
  }
  rect.width = target->width();
  rect.height = target->height();
  layers_[depth_] = Layer{target, rect};
  pixelsThisDisplay_ += int64_t(rect.width) * rect.height;
  target->bind();
  ++depth_;
  const float clear[4] = {0, 0, 0, 0};
  gfx::clearTarget(clear, 0);
  return true;
}

void LayerCompositor::pop(BlendMode mode) {
  if (depth_ == 0) return;
  composite(mode);
}

void LayerCompositor::popFiltered(const FilterList& filters, float scaleX, float scaleY,
                                  const gfx::IntRect& region) {
  if (depth_ == 0) return;
  const Layer& top = layers_[depth_ - 1];
  const unsigned result = filters_.apply(filters, top.target->colorTexture(), top.rect.width,
                                         top.rect.height, scaleX, scaleY, region);
  compositeOver(result);
  filters_.finish();
}

void LayerCompositor::popTransformed(const ColorTransform& cxform) {
  if (depth_ == 0) return;
  compositeOver(layers_[depth_ - 1].target->colorTexture(), &cxform);
}

void LayerCompositor::closeTop() {
  --depth_;
  pool_.giveBack(layers_[depth_].target);
  layers_[depth_].target = nullptr;
}

void LayerCompositor::composite(BlendMode mode) {
  const Layer top = layers_[depth_ - 1];
  closeTop();
  const gfx::IntRect& below = targetRect();
  // Outside the object nothing changes, but alpha leaves nothing of the target there.
  const gfx::IntRect region = mode == BlendMode::Alpha ? below : intersect(top.rect, below);
  if (region.width == 0 || region.height == 0) {
    bindBelow();
    return;
  }
  // The pixels below, for the blend in the shader (taken before the target below is bound:
  // making a target binds it). A region smaller than the target below takes any idle copy
  // that holds it, as its layer did.
  const bool whole = region == below;
  gfx::RenderTarget* backdrop =
      pool_.take(whole ? region.width : LayerTargetPool::roundSide(region.width),
                 whole ? region.height : LayerTargetPool::roundSide(region.height),
                 /*stencil=*/false, "swf render: blend backdrop", !whole);
  bindBelow();
  if (!backdrop) return;  // logged; the layer's content is lost this once
  GpuState& state = GpuState::instance();
  const gfx::IntRect full = state.currentViewport();
  const gfx::IntRect pixels{full.x + region.x - below.x, full.y + region.y - below.y, region.width,
                            region.height};
  gfx::copyTargetToTexture(backdrop->colorTexture(), pixels.x, pixels.y, pixels.width,
                           pixels.height);
  state.setViewport(pixels);
  pixelsThisDisplay_ += int64_t(pixels.width) * pixels.height;
  state.bindTexture(1, backdrop->colorTexture());
  state.bindTexture(0, top.target->colorTexture());
  state.useProgram(program_);
  gfx::setUniform(uMode_, int(mode));
  const float layerW = float(top.rect.width), layerH = float(top.rect.height);
  gfx::setUniform4(uLayerUv_, float(region.width) / layerW, float(region.height) / layerH,
                   float(region.x - top.rect.x) / layerW, float(region.y - top.rect.y) / layerH);
  gfx::setUniform4(uBackdropUv_, float(region.width) / float(backdrop->width()),
                   float(region.height) / float(backdrop->height()), 0, 0);
  drawLayerQuad(quad_);
  state.setViewport(full);
  pool_.giveBack(backdrop);
}

void LayerCompositor::compositeOver(unsigned texture, const ColorTransform* cxform) {
  const gfx::IntRect rect = layers_[depth_ - 1].rect;
  closeTop();
  bindBelow();
  const gfx::IntRect& below = targetRect();
  GpuState& state = GpuState::instance();
  const gfx::IntRect full = state.currentViewport();
  // The quad over the whole viewport lands on the layer's pixels when the viewport is the
  // layer's rectangle in the target below (GL clips what lies beyond the target).
  state.setViewport(
      gfx::IntRect{full.x + rect.x - below.x, full.y + rect.y - below.y, rect.width, rect.height});
  pixelsThisDisplay_ += int64_t(rect.width) * rect.height;
  state.bindTexture(0, texture);
  if (cxform) {
    state.useProgram(transformProgram_);
    gfx::setUniform4(uMul_, cxform->mul);
    gfx::setUniform4(uAdd_, cxform->add[0] / 255.0f, cxform->add[1] / 255.0f,
                     cxform->add[2] / 255.0f, cxform->add[3] / 255.0f);
  } else {
    state.useProgram(copyProgram_);
  }
  drawLayerQuad(quad_, gfx::BlendFunc::premultipliedOver());
  state.setViewport(full);
}

bool LayerCompositor::programs() {
  if (programTried_) return program_ != 0 && copyProgram_ != 0 && transformProgram_ != 0;
  programTried_ = true;
  program_ = buildLayerProgram(kCompositeFragment, "swf render: layer blend program");
  copyProgram_ = buildLayerProgram(kCopyFragment, "swf render: layer copy program");
  transformProgram_ =
      buildLayerProgram(kTransformFragment, "swf render: layer colour transform program");
  if (!program_ || !copyProgram_ || !transformProgram_) return false;
  uMul_ = gfx::uniformLocation(transformProgram_, "u_mul");
  uAdd_ = gfx::uniformLocation(transformProgram_, "u_add");
  gfx::setSamplerUnit(transformProgram_, gfx::uniformLocation(transformProgram_, "u_layer"), 0);
  uMode_ = gfx::uniformLocation(program_, "u_mode");
  uLayerUv_ = gfx::uniformLocation(program_, "u_layer_uv");
  uBackdropUv_ = gfx::uniformLocation(program_, "u_backdrop_uv");
  gfx::setSamplerUnit(program_, gfx::uniformLocation(program_, "u_layer"), 0);
  gfx::setSamplerUnit(program_, gfx::uniformLocation(program_, "u_backdrop"), 1);
  gfx::setSamplerUnit(copyProgram_, gfx::uniformLocation(copyProgram_, "u_layer"), 0);
  quad_ = makeLayerQuad();
  return true;
}

void LayerCompositor::release(bool contextAlive) {
  if (contextAlive) {
    gfx::deleteProgram(program_);
    gfx::deleteProgram(copyProgram_);
    gfx::deleteProgram(transformProgram_);
    gfx::deleteBuffer(quad_);
  }
  filters_.release(contextAlive);
  pool_.release(contextAlive);
  for (Layer& l : layers_) l = Layer{};
  program_ = copyProgram_ = transformProgram_ = quad_ = 0;
  programTried_ = false;
  depth_ = 0;
}

}  // namespace render
}  // namespace swf
