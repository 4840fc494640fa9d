// Filter passes over layer textures, each a full-target quad through a small shader.
#include "swf/render/FilterPasses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/graphics/GpuDraw.h"
#include "engine/graphics/GpuState.h"
#include "engine/graphics/ShaderCompiler.h"
#include "swf/render/LayerQuad.h"

namespace swf {
namespace render {

namespace {

namespace gfx = engine::graphics;
using gfx::GpuState;

// Wider boxes than this many pixels each side are cut to it (one pass samples 2 x 64 + 1).
constexpr float kMaxRadius = 64;

// Half the width of Flash's box for a blur of `size` stage pixels drawn at `scale` target pixels
// per stage pixel: the box is the centre pixel plus (size - 1) / 2 stage pixels each side, so a
// blur of 1 leaves edges alone at any scale and one of 2 shown twice as large spreads them over 3.
float boxRadius(float size, float scale) { return size > 1 ? ((size - 1) * scale + 1) * 0.5f : 0; }

// One direction of a box blur: the mean over [-radius, radius] texels, the end texels weighted
// by the fraction of them the box covers. Premultiplied colour blurs as it is.
const char* kBlurFragment = R"(
uniform sampler2D u_source;
uniform vec4 u_step;  // xy: one texel along the pass
uniform float u_radius;
void main() {
  vec4 sum = vec4(0.0);
  float weights = 0.0;
  for (int i = -64; i <= 64; ++i) {
    float w = clamp(u_radius + 0.5 - abs(float(i)), 0.0, 1.0);
    if (w > 0.0) {
      // Beyond the layer there is nothing: transparent, not the edge repeated.
      vec2 q = v_uv + float(i) * u_step.xy;
      if (q.x >= 0.0 && q.x <= 1.0 && q.y >= 0.0 && q.y <= 1.0) sum += w * texture2D(u_source, q);
      weights += w;
    }
  }
  gl_FragColor = sum / max(weights, 1e-6);
}
)";

// Shadow and glow from the blurred copy's alpha (u_blurred) offset by u_offset, tinted with the
// premultiplied colour. Modes: bit 0 inner, bit 1 knockout, bit 2 the object hidden.
const char* kShadowFragment = R"(
uniform sampler2D u_source;
uniform sampler2D u_blurred;
uniform vec4 u_color;
uniform float u_strength;
uniform vec4 u_offset;  // xy, texture space
uniform int u_mode;
void main() {
  vec4 s = texture2D(u_source, v_uv);
  vec2 q = v_uv - u_offset.xy;
  float a = q.x >= 0.0 && q.x <= 1.0 && q.y >= 0.0 && q.y <= 1.0 ? texture2D(u_blurred, q).a : 0.0;
  bool inner = mod(float(u_mode), 2.0) >= 1.0;
  bool knockout = mod(float(u_mode / 2), 2.0) >= 1.0;
  bool hide = mod(float(u_mode / 4), 2.0) >= 1.0;
  vec4 color = vec4(u_color.rgb * u_color.a, u_color.a);
  if (inner) {
    vec4 effect = color * clamp((1.0 - a) * u_strength, 0.0, 1.0) * s.a;
    gl_FragColor = knockout || hide ? effect : effect + s * (1.0 - effect.a);
  } else {
    vec4 effect = color * clamp(a * u_strength, 0.0, 1.0);
    if (knockout) gl_FragColor = effect * (1.0 - s.a);
    else if (hide) gl_FragColor = effect;
    else gl_FragColor = s + effect * (1.0 - s.a);
  }
}
)";

// Flash's colour matrix on straight colour, offsets in 0..255 units.
const char* kMatrixFragment = R"(
uniform sampler2D u_source;
uniform mat4 u_matrix;
uniform vec4 u_offset;
void main() {
  vec4 p = texture2D(u_source, v_uv);
  vec4 c = p.a > 0.0 ? vec4(p.rgb / p.a, p.a) : vec4(0.0);
  c = clamp(u_matrix * c + u_offset, 0.0, 1.0);
  gl_FragColor = vec4(c.rgb * c.a, c.a);
}
)";

}  // namespace

FilterPasses::~FilterPasses() = default;

bool FilterPasses::programs() {
  if (tried_) return blurProgram_ && shadowProgram_ && matrixProgram_;
  tried_ = true;
  blurProgram_ = buildLayerProgram(kBlurFragment, "swf render: blur filter program");
  shadowProgram_ = buildLayerProgram(kShadowFragment, "swf render: shadow filter program");
  matrixProgram_ = buildLayerProgram(kMatrixFragment, "swf render: colour matrix program");
  if (!blurProgram_ || !shadowProgram_ || !matrixProgram_) return false;
  gfx::setSamplerUnit(blurProgram_, gfx::uniformLocation(blurProgram_, "u_source"), 0);
  uBlurStep_ = gfx::uniformLocation(blurProgram_, "u_step");
  uBlurRadius_ = gfx::uniformLocation(blurProgram_, "u_radius");
  gfx::setSamplerUnit(shadowProgram_, gfx::uniformLocation(shadowProgram_, "u_source"), 0);
  gfx::setSamplerUnit(shadowProgram_, gfx::uniformLocation(shadowProgram_, "u_blurred"), 1);
  uShadowColor_ = gfx::uniformLocation(shadowProgram_, "u_color");
  uShadowStrength_ = gfx::uniformLocation(shadowProgram_, "u_strength");
  uShadowOffset_ = gfx::uniformLocation(shadowProgram_, "u_offset");
  uShadowMode_ = gfx::uniformLocation(shadowProgram_, "u_mode");
  gfx::setSamplerUnit(matrixProgram_, gfx::uniformLocation(matrixProgram_, "u_source"), 0);
  uMatrix_ = gfx::uniformLocation(matrixProgram_, "u_matrix");
  uMatrixOffset_ = gfx::uniformLocation(matrixProgram_, "u_offset");
  quad_ = makeLayerQuad();
  return true;
}

bool FilterPasses::ready(int width, int height) {
  if (width != width_ || height != height_)
    for (auto& t : targets_) t.reset();
  width_ = width;
  height_ = height;
  for (auto& t : targets_) {
    if (!t) t = gfx::RenderTarget::create(width, height, false, "swf render: filter target");
    if (!t) return false;
  }
  return true;
}

gfx::RenderTarget& FilterPasses::spare(unsigned a, unsigned b) {
  for (auto& t : targets_)
    if (t->colorTexture() != a && t->colorTexture() != b) return *t;
  return *targets_[0];  // not reached: four targets, two excluded
}

void FilterPasses::drawQuad() { drawLayerQuad(quad_); }

// Horizontal then vertical box passes, `passes` times; `keep` is a texture not to overwrite.
unsigned FilterPasses::blur(unsigned source, float radiusX, float radiusY, int passes,
                            unsigned keep) {
  GpuState& state = GpuState::instance();
  radiusX = std::min(radiusX, kMaxRadius);
  radiusY = std::min(radiusY, kMaxRadius);
  unsigned current = source;
  for (int p = 0; p < passes; ++p)
    for (int axis = 0; axis < 2; ++axis) {
      const float radius = axis == 0 ? radiusX : radiusY;
      if (!(radius > 0)) continue;
      gfx::RenderTarget& out = spare(current, keep);
      out.bind();
      state.useProgram(blurProgram_);
      state.bindTexture(0, current);
      gfx::setUniform4(uBlurStep_, axis == 0 ? 1.0f / width_ : 0.0f,
                       axis == 1 ? 1.0f / height_ : 0.0f, 0, 0);
      gfx::setUniform(uBlurRadius_, radius);
      drawQuad();
      current = out.colorTexture();
    }
  return current;
}

unsigned FilterPasses::shadow(const Filter& f, unsigned source, float scaleX, float scaleY) {
  const unsigned blurred = blur(source, boxRadius(f.blurX, scaleX), boxRadius(f.blurY, scaleY),
                                std::max(1, f.passes), source);
  gfx::RenderTarget& out = spare(source, blurred);
  out.bind();
  GpuState& state = GpuState::instance();
  state.useProgram(shadowProgram_);
  state.bindTexture(1, blurred);
  state.bindTexture(0, source);
  gfx::setUniform4(uShadowColor_, f.color.r / 255.0f, f.color.g / 255.0f, f.color.b / 255.0f,
                   f.color.a / 255.0f);
  gfx::setUniform(uShadowStrength_, f.strength);
  // Texture space runs up the screen, the stage's y down it.
  const float dx = std::cos(f.angle) * f.distance * scaleX / width_;
  const float dy = -std::sin(f.angle) * f.distance * scaleY / height_;
  gfx::setUniform4(uShadowOffset_, dx, dy, 0, 0);
  gfx::setUniform(uShadowMode_,
                  (f.inner ? 1 : 0) | (f.knockout ? 2 : 0) | (f.compositeSource ? 0 : 4));
  drawQuad();
  return out.colorTexture();
}

unsigned FilterPasses::colorMatrix(const Filter& f, unsigned source) {
  gfx::RenderTarget& out = spare(source, source);
  out.bind();
  GpuState& state = GpuState::instance();
  state.useProgram(matrixProgram_);
  state.bindTexture(0, source);
  // Rows of the file's matrix become columns of GL's column-major mat4.
  float m[16];
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) m[col * 4 + row] = f.matrix[row * 5 + col];
  gfx::setUniformMat4(uMatrix_, m);
  gfx::setUniform4(uMatrixOffset_, f.matrix[4] / 255.0f, f.matrix[9] / 255.0f,
                   f.matrix[14] / 255.0f, f.matrix[19] / 255.0f);
  drawQuad();
  return out.colorTexture();
}

unsigned FilterPasses::apply(const FilterList& filters, unsigned source, int width, int height,
                             float scaleX, float scaleY) {
  if (filters.empty() || !programs() || !ready(width, height)) return source;
  unsigned current = source;
  for (const Filter& f : filters) {
    switch (f.kind) {
      case Filter::Kind::Blur:
        current = blur(current, boxRadius(f.blurX, scaleX), boxRadius(f.blurY, scaleY),
                       std::max(1, f.passes), source);
        break;
      case Filter::Kind::DropShadow:
      case Filter::Kind::Glow:
        current = shadow(f, current, scaleX, scaleY);
        break;
      case Filter::Kind::ColorMatrix:
        current = colorMatrix(f, current);
        break;
      default:
        break;  // bevels, gradient glows and convolutions: not drawn yet
    }
  }
  return current;
}

void FilterPasses::release(bool contextAlive) {
  if (contextAlive) {
    gfx::deleteProgram(blurProgram_);
    gfx::deleteProgram(shadowProgram_);
    gfx::deleteProgram(matrixProgram_);
    gfx::deleteBuffer(quad_);
  } else {
    for (auto& t : targets_)
      if (t) t->abandon();
  }
  for (auto& t : targets_) t.reset();
  blurProgram_ = shadowProgram_ = matrixProgram_ = quad_ = 0;
  tried_ = false;
  width_ = height_ = 0;
}

}  // namespace render
}  // namespace swf
