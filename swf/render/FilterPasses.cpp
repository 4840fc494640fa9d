// Filter passes over layer textures, each a full-target quad through a small shader.
#include "swf/render/FilterPasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/graphics/GpuDraw.h"
#include "engine/graphics/GpuState.h"
#include "engine/graphics/GpuTexture.h"
#include "engine/graphics/ShaderCompiler.h"
#include "swf/render/FilterRamp.h"
#include "swf/render/FilterShaders.h"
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

// Flash's box of an even number of pixels has them evenly on both sides across the screen (its
// end pixels half weighted), and down the screen the same box is centred a whole pixel lower:
// a texel down, which is towards lower texture coordinates.
float verticalBoxCentre(float radius) {
  // A size of 4 at scale 1 gives radius 2 and width 4, which is even, so the box shifts by a
  // texel. Size 3 gives width 3, and size 4 at scale 1.5 gives 5.5: neither shifts. The tolerance
  // absorbs rounding in the scale.
  const float width = 2 * radius;
  return width >= 2 && std::fabs(width - std::round(width)) < 1e-3f &&
                 int(std::lround(width)) % 2 == 0
             ? -1.0f
             : 0.0f;
}

// Packs the flags the shadow and ramp shaders share into one integer; a filter that does not
// composite its source gets the hidden bit.
int modeBits(const Filter& f) {
  return (f.inner ? kModeInner : 0) | (f.knockout ? kModeKnockout : 0) |
         (f.compositeSource ? 0 : kModeHidden);
}

}  // namespace

// Deletes no GL objects, since the context may be gone by now; release() has to be called for
// that.
FilterPasses::~FilterPasses() = default;

// Builds everything on the first call and remembers the outcome: after a failure it is not tried
// again until release() clears tried_. The convolution program is left out of the test, so the
// other filters work without it.
bool FilterPasses::programs() {
  if (tried_) return blurProgram_ && shadowProgram_ && rampProgram_ && matrixProgram_ && ramp_;
  tried_ = true;
  blurProgram_ = buildLayerProgram(kBlurFragment, "swf render: blur filter program");
  shadowProgram_ = buildLayerProgram(kShadowFragment, "swf render: shadow filter program");
  rampProgram_ = buildLayerProgram(kRampEffectFragment, "swf render: bevel filter program");
  matrixProgram_ = buildLayerProgram(kMatrixFragment, "swf render: colour matrix program");
  // Without it only convolutions are passed over.
  convolutionProgram_ =
      buildLayerProgram(kConvolutionFragment, "swf render: convolution filter program");
  gfx::TextureSampling nearest;
  nearest.minFilter = nearest.magFilter = gfx::TextureFilter::Nearest;
  // Created from rampTexels_, so the texture and its CPU copy start out equal, which uploadRamp()
  // relies on when it skips an upload.
  ramp_ = gfx::createTexture(256, 1, gfx::PixelFormat::Rgba8, rampTexels_, nearest,
                             "swf render: filter ramp");
  if (!blurProgram_ || !shadowProgram_ || !rampProgram_ || !matrixProgram_ || !ramp_) return false;
  // Sampler units are fixed once here: the source on 0, the blurred copy on 1, the ramp on 2.
  // effectPass() and rampEffect() bind their textures to match.
  gfx::setSamplerUnit(blurProgram_, gfx::uniformLocation(blurProgram_, "u_source"), 0);
  uBlurStep_ = gfx::uniformLocation(blurProgram_, "u_step");
  uBlurRadius_ = gfx::uniformLocation(blurProgram_, "u_radius");
  gfx::setSamplerUnit(shadowProgram_, gfx::uniformLocation(shadowProgram_, "u_source"), 0);
  gfx::setSamplerUnit(shadowProgram_, gfx::uniformLocation(shadowProgram_, "u_blurred"), 1);
  uShadowColor_ = gfx::uniformLocation(shadowProgram_, "u_color");
  uShadowStrength_ = gfx::uniformLocation(shadowProgram_, "u_strength");
  uShadowOffset_ = gfx::uniformLocation(shadowProgram_, "u_offset");
  uShadowMode_ = gfx::uniformLocation(shadowProgram_, "u_mode");
  gfx::setSamplerUnit(rampProgram_, gfx::uniformLocation(rampProgram_, "u_source"), 0);
  gfx::setSamplerUnit(rampProgram_, gfx::uniformLocation(rampProgram_, "u_blurred"), 1);
  gfx::setSamplerUnit(rampProgram_, gfx::uniformLocation(rampProgram_, "u_ramp"), 2);
  uRampStrength_ = gfx::uniformLocation(rampProgram_, "u_strength");
  uRampOffset_ = gfx::uniformLocation(rampProgram_, "u_offset");
  uRampMode_ = gfx::uniformLocation(rampProgram_, "u_mode");
  gfx::setSamplerUnit(matrixProgram_, gfx::uniformLocation(matrixProgram_, "u_source"), 0);
  uMatrix_ = gfx::uniformLocation(matrixProgram_, "u_matrix");
  uMatrixOffset_ = gfx::uniformLocation(matrixProgram_, "u_offset");
  if (convolutionProgram_) {
    const unsigned p = convolutionProgram_;
    gfx::setSamplerUnit(p, gfx::uniformLocation(p, "u_source"), 0);
    uKernel_ = gfx::uniformLocation(p, "u_kernel");
    uKernelSize_ = gfx::uniformLocation(p, "u_size");
    uKernelTexel_ = gfx::uniformLocation(p, "u_texel");
    uKernelRegion_ = gfx::uniformLocation(p, "u_region");
    uKernelDefault_ = gfx::uniformLocation(p, "u_default");
    uKernelParams_ = gfx::uniformLocation(p, "u_params");
  }
  quad_ = makeLayerQuad();
  return true;
}

// Takes all the targets or none. After a success they stay taken until finish(), which must run
// before the next call, or the pool would not get them back.
bool FilterPasses::ready(int width, int height) {
  width_ = width;
  height_ = height;
  for (auto& t : targets_) {
    t = pool_.take(width, height, false, "swf render: filter target");
    if (!t) {
      // Gives back the targets taken before the one that failed; the rest are still null.
      finish();
      return false;
    }
  }
  return true;
}

// The texture apply() returns usually belongs to one of these targets, so call this only once that
// texture has been used. Null targets are skipped, so a second call does nothing.
void FilterPasses::finish() {
  for (auto& t : targets_) {
    if (t) pool_.giveBack(t);
    t = nullptr;
  }
}

// Adds up, in target pixels on each side, how far the whole list can spread the picture. The
// filters are summed because each works on the spread result of the one before. It has to follow
// the radii and the limit that blur() uses.
void FilterPasses::reach(const FilterList& filters, float scaleX, float scaleY, float out[2]) {
  out[0] = out[1] = 0;
  for (const Filter& f : filters) {
    // A colour matrix changes pixels where they are and spreads nothing.
    if (f.kind == Filter::Kind::ColorMatrix) continue;
    if (f.kind == Filter::Kind::Convolution) {
      // A kernel 5 cells wide reaches 5 / 2 + 1 = 3 pixels.
      out[0] += float(f.matrixX / 2 + 1);
      out[1] += float(f.matrixY / 2 + 1);
      continue;
    }
    // Each box pass spreads a pixel by its radius rounded up, and a texel more down the screen
    // for even boxes.
    const int passes = std::max(1, f.passes);
    // Size 5 at scale 2 has radius (4 * 2 + 1) / 2 = 4.5, rounded up to 5 and then 6 with the
    // extra texel; three passes reach 18.
    const float rx = std::ceil(std::min(boxRadius(f.blurX, scaleX), kMaxRadius)) + 1;
    const float ry = std::ceil(std::min(boxRadius(f.blurY, scaleY), kMaxRadius)) + 1;
    out[0] += passes * rx;
    out[1] += passes * ry;
    if (f.kind != Filter::Kind::Blur) {
      // Shadows move the blurred copy by the offset; bevels read it both ways.
      out[0] += std::fabs(std::cos(f.angle) * f.distance * scaleX) + 1;
      out[1] += std::fabs(std::sin(f.angle) * f.distance * scaleY) + 1;
    }
  }
}

// Finds a target to draw into that is neither of the textures still being read: GL leaves the
// result undefined when a draw samples the texture it writes. A texture from outside the targets
// excludes none of them.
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
  // The same limit as in reach(); a wider box here would spread past the margin computed there.
  radiusX = std::min(radiusX, kMaxRadius);
  radiusY = std::min(radiusY, kMaxRadius);
  unsigned current = source;
  for (int p = 0; p < passes; ++p)
    for (int axis = 0; axis < 2; ++axis) {
      const float radius = axis == 0 ? radiusX : radiusY;
      // Written so that NaN is skipped as well as zero. With neither axis blurred nothing is drawn
      // and the source texture itself is returned.
      if (!(radius > 0)) continue;
      // Intermediate results may be overwritten from the second pass on; `keep` may not, so an
      // effect can still read its source afterwards.
      gfx::RenderTarget& out = spare(current, keep);
      out.bind();
      state.useProgram(blurProgram_);
      state.bindTexture(0, current);
      // x and y step one texel along the blurred axis and stay 0 on the other; z moves the centre
      // of the vertical box.
      gfx::setUniform4(uBlurStep_, axis == 0 ? 1.0f / width_ : 0.0f,
                       axis == 1 ? 1.0f / height_ : 0.0f, axis == 1 ? verticalBoxCentre(radius) : 0,
                       0);
      gfx::setUniform(uBlurRadius_, radius);
      drawQuad();
      current = out.colorTexture();
    }
  return current;
}

// The part shadows and bevels share: blurs the source, then leaves the target bound, the program
// in use and both textures in place. The caller has only to set its uniforms and draw.
gfx::RenderTarget& FilterPasses::effectPass(const Filter& f, unsigned source, float scaleX,
                                            float scaleY, unsigned program, float offset[2]) {
  // Texture space runs up the screen, the stage's y down it.
  offset[0] = std::cos(f.angle) * f.distance * scaleX / width_;
  // Dividing by the target's size turns pixels into texture units: a distance of 4 straight down
  // at scale 2 in a target 400 high gives -8 / 400 = -0.02.
  offset[1] = -std::sin(f.angle) * f.distance * scaleY / height_;
  // Has to come before the binds below, as the blur passes switch the program, target and texture
  // themselves. With no blur this is the source again.
  const unsigned blurred = blur(source, boxRadius(f.blurX, scaleX), boxRadius(f.blurY, scaleY),
                                std::max(1, f.passes), source);
  gfx::RenderTarget& out = spare(source, blurred);
  out.bind();
  GpuState& state = GpuState::instance();
  state.useProgram(program);
  state.bindTexture(1, blurred);
  state.bindTexture(0, source);
  return out;
}

unsigned FilterPasses::shadow(const Filter& f, unsigned source, float scaleX, float scaleY) {
  float offset[2];
  gfx::RenderTarget& out = effectPass(f, source, scaleX, scaleY, shadowProgram_, offset);
  gfx::setUniform4(uShadowColor_, f.color.r / 255.0f, f.color.g / 255.0f, f.color.b / 255.0f,
                   f.color.a / 255.0f);
  gfx::setUniform(uShadowStrength_, f.strength);
  gfx::setUniform4(uShadowOffset_, offset[0], offset[1], 0, 0);
  gfx::setUniform(uShadowMode_, modeBits(f));
  drawQuad();
  return out.colorTexture();
}

void FilterPasses::uploadRamp(const Filter& f) {
  uint8_t texels[256 * 4];
  buildFilterRamp(f, texels);
  // rampTexels_ mirrors what the texture holds, so consecutive frames with the same ramp upload
  // nothing. Any other write to the texture would have to update the copy too.
  if (std::memcmp(texels, rampTexels_, sizeof texels) != 0) {
    std::memcpy(rampTexels_, texels, sizeof texels);
    gfx::updateTexture(ramp_, 0, 0, 256, 1, gfx::PixelFormat::Rgba8, rampTexels_);
  }
}

unsigned FilterPasses::rampEffect(const Filter& f, unsigned source, float scaleX, float scaleY) {
  uploadRamp(f);
  float offset[2];
  gfx::RenderTarget& out = effectPass(f, source, scaleX, scaleY, rampProgram_, offset);
  GpuState::instance().bindTexture(2, ramp_);
  gfx::setUniform(uRampStrength_, f.strength);
  gfx::setUniform4(uRampOffset_, offset[0], offset[1], 0, 0);
  // Of the kinds apply() sends here, Bevel and GradientBevel set the flag.
  const bool bevel = f.kind != Filter::Kind::GradientGlow;
  // The on-top flag is the full type: an inner effect stays inner.
  gfx::setUniform(uRampMode_,
                  modeBits(f) | (f.onTop && !f.inner ? kModeFull : 0) | (bevel ? kModeBevel : 0));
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
  // Each file row has five values, the fifth being the offset: row 1, column 2 is read from
  // matrix[7] and lands in m[9].
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) m[col * 4 + row] = f.matrix[row * 5 + col];
  gfx::setUniformMat4(uMatrix_, m);
  // The offsets count in steps of 0 to 255, the shader's colours from 0 to 1.
  gfx::setUniform4(uMatrixOffset_, f.matrix[4] / 255.0f, f.matrix[9] / 255.0f,
                   f.matrix[14] / 255.0f, f.matrix[19] / 255.0f);
  drawQuad();
  return out.colorTexture();
}

// Returns the source untouched whenever the kernel cannot be applied, so the object still shows,
// only unfiltered.
unsigned FilterPasses::convolution(const Filter& f, unsigned source, const gfx::IntRect& region) {
  const size_t cells = size_t(f.matrixX) * size_t(f.matrixY);
  if (cells == 0 || f.kernel.size() < cells) return source;  // nothing to convolve with
  if (!convolutionProgram_ || cells > size_t(kMaxKernelCells)) {
    // Logged once, not in every frame.
    if (!kernelReported_)
      engine::log("swf render: convolution %dx%d not drawn (%s)", f.matrixX, f.matrixY,
                  convolutionProgram_ ? "kernel over 256 cells" : "no program");
    kernelReported_ = true;
    return source;
  }
  if (region.width <= 0 || region.height <= 0) return source;
  // Clears what a larger kernel left behind. The upload below rounds up to whole vec4s, so 9 cells
  // send 12 floats and the last three must be 0.
  std::fill(kernel_, kernel_ + 4 * 64, 0.0f);
  // A cell that is not a number counts for nothing rather than blanking the object.
  for (size_t i = 0; i < cells; ++i) kernel_[i] = std::isfinite(f.kernel[i]) ? f.kernel[i] : 0.0f;
  gfx::RenderTarget& out = spare(source, source);
  out.bind();
  GpuState& state = GpuState::instance();
  state.useProgram(convolutionProgram_);
  state.bindTexture(0, source);
  gfx::setUniform4Array(uKernel_, kernel_, int((cells + 3) / 4));
  // The last two are the centre cell, rounded down: 1 for a size of 3 and also for 4.
  gfx::setUniform4(uKernelSize_, float(f.matrixX), float(f.matrixY), float((f.matrixX - 1) / 2),
                   float((f.matrixY - 1) / 2));
  const float tx = 1.0f / width_, ty = 1.0f / height_;
  gfx::setUniform4(uKernelTexel_, tx, ty, 0, 0);
  // The centres of the region's outermost texels: x 10 and width 20 give 10.5 to 29.5, before
  // scaling to texture units.
  gfx::setUniform4(uKernelRegion_, (region.x + 0.5f) * tx, (region.y + 0.5f) * ty,
                   (region.x + region.width - 0.5f) * tx, (region.y + region.height - 0.5f) * ty);
  const float a = f.defaultColor.a / 255.0f;
  // Premultiplied by its alpha: red 255 at alpha 51 becomes 0.2.
  gfx::setUniform4(uKernelDefault_, f.defaultColor.r / 255.0f * a, f.defaultColor.g / 255.0f * a,
                   f.defaultColor.b / 255.0f * a, a);
  // A zero or non-finite divisor counts as 1, which keeps the reciprocal below finite.
  const float divisor = f.divisor != 0 && std::isfinite(f.divisor) ? f.divisor : 1.0f;
  const float bias = std::isfinite(f.bias) ? f.bias / 255.0f : 0.0f;
  gfx::setUniform4(uKernelParams_, 1.0f / divisor, bias, f.clamp ? 1.0f : 0.0f,
                   f.preserveAlpha ? 1.0f : 0.0f);
  drawQuad();
  return out.colorTexture();
}

// Runs the filters in order, each reading the result of the one before. Returns the source itself
// if the list is empty or the programs or targets cannot be had; otherwise the targets stay taken
// until finish(), as the result may live in one.
unsigned FilterPasses::apply(const FilterList& filters, unsigned source, int width, int height,
                             float scaleX, float scaleY, const gfx::IntRect& region) {
  if (filters.empty() || !programs() || !ready(width, height)) return source;
  unsigned current = source;
  for (const Filter& f : filters) {
    const bool blurs = f.kind != Filter::Kind::ColorMatrix && f.kind != Filter::Kind::Convolution;
    // Full-target draws: a drop shadow of 3 passes costs 2 * 3 + 1 = 7, a plain blur of 3 passes
    // 6, a colour matrix 1. It is an upper bound, as blur() skips axes without a radius.
    const int cost = (blurs ? 2 * std::max(1, f.passes) : 0) + (f.kind != Filter::Kind::Blur);
    // Widened before multiplying, as a large target times many passes could overflow an int.
    const int64_t pixels = int64_t(cost) * width * height;
    // The budget is counted in pixels, so filters on small layers use little of it.
    // passPixelsUsed_ carries over from one call to the next.
    if (passPixelsUsed_ + pixels > kMaxPassesPerDisplay * viewPixels_) {
      if (!budgetReported_)
        engine::log("swf render: filters past %d passes in one frame left out",
                    kMaxPassesPerDisplay);
      budgetReported_ = true;
      // The filters already applied are kept; this one and those after it are left out.
      break;
    }
    passPixelsUsed_ += pixels;
    switch (f.kind) {
      case Filter::Kind::Blur:
        current = blur(current, boxRadius(f.blurX, scaleX), boxRadius(f.blurY, scaleY),
                       std::max(1, f.passes), source);
        break;
      case Filter::Kind::DropShadow:
      case Filter::Kind::Glow:
        current = shadow(f, current, scaleX, scaleY);
        break;
      case Filter::Kind::Bevel:
      case Filter::Kind::GradientGlow:
      case Filter::Kind::GradientBevel:
        current = rampEffect(f, current, scaleX, scaleY);
        break;
      case Filter::Kind::ColorMatrix:
        current = colorMatrix(f, current);
        break;
      case Filter::Kind::Convolution:
        current = convolution(f, current, region);
        break;
    }
  }
  return current;
}

// Without a live context the GL names are only forgotten, since they went with it.
void FilterPasses::release(bool contextAlive) {
  if (contextAlive) {
    for (unsigned* p :
         {&blurProgram_, &shadowProgram_, &rampProgram_, &matrixProgram_, &convolutionProgram_})
      gfx::deleteProgram(*p);
    gfx::deleteBuffer(quad_);
    gfx::deleteTexture(ramp_);
  }
  for (auto& t : targets_) t = nullptr;  // the pool's, released with it
  blurProgram_ = shadowProgram_ = rampProgram_ = matrixProgram_ = convolutionProgram_ = 0;
  quad_ = ramp_ = 0;
  std::memset(rampTexels_, 0, sizeof rampTexels_);
  // Lets the next programs() build everything again in a new context.
  tried_ = false;
  width_ = height_ = 0;
}

}  // namespace render
}  // namespace swf
