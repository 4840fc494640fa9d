// Texture2D upload and parameters.
#include "engine/render/Texture2D.h"

#include "engine/base/Log.h"
#include "engine/graphics/GpuState.h"
#include "engine/graphics/GpuTexture.h"
#include "engine/render/Image.h"

namespace engine {

using graphics::GpuState;
using graphics::TextureFilter;

namespace {
// Uploads pixels into a GL texture and keeps its size, format and sampling beside the GL name.
// Images go through initWithImage to initWithData, which also records the context generation;
// later calls compare it with the current one, so a name from a lost context is neither deleted
// nor changed. The two filter helpers rely on setTexParameters for the checks. A power of two has
// a single set bit, which v & (v - 1) clears: 64 & 63 is 0, but 96 & 95 is 64.
bool powerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }
}  // namespace

Texture2D* Texture2D::createWithImage(const Image* image) {
  auto* t = new Texture2D();
  if (!t->initWithImage(image)) {
    // A new object starts with one reference, so this release destroys it.
    t->release();
    return nullptr;
  }
  t->autorelease();
  return t;
}

Texture2D::~Texture2D() { releaseGLTexture(); }

void Texture2D::releaseGLTexture() {
  if (!name_) return;
  // After a context change the old name is only forgotten: the number could by then belong to
  // another texture in the new context.
  if (generation_ == GpuState::contextGeneration()) graphics::deleteTexture(name_);
  name_ = 0;
}

bool Texture2D::initWithData(const void* pixels, PixelFormat format, int w, int h) {
  if (!pixels) {
    log("Texture2D: no pixels to upload");
    return false;
  }
  // Frees the object of an earlier upload, whose name would otherwise be overwritten and lost. If
  // the new upload fails, the texture is left without a GL object.
  releaseGLTexture();
  const TexParams sampling;
  name_ = graphics::createTexture(
      w, h,
      format == PixelFormat::RGBA8888 ? graphics::PixelFormat::Rgba8 : graphics::PixelFormat::Rgb8,
      pixels, sampling, "Texture2D");
  generation_ = GpuState::contextGeneration();
  if (!name_) return false;
  width_ = w;
  height_ = h;
  format_ = format;
  params_ = sampling;
  return true;
}

bool Texture2D::initWithImage(const Image* image) {
  if (!image || image->isEmpty()) {
    log("Texture2D: no image to upload");
    return false;
  }
  return initWithData(image->getData(),
                      image->hasAlpha() ? PixelFormat::RGBA8888 : PixelFormat::RGB888,
                      image->getWidth(), image->getHeight());
}

bool Texture2D::isPowerOfTwo() const { return powerOfTwo(width_) && powerOfTwo(height_); }
bool Texture2D::repeatsS() const { return graphics::repeats(params_.wrapS); }
bool Texture2D::repeatsT() const { return graphics::repeats(params_.wrapT); }

bool Texture2D::setTexParameters(const TexParams& p) {
  if (!name_ || generation_ != GpuState::contextGeneration()) {
    log("Texture2D: parameters on a texture that has no GL object");
    return false;
  }
  // GL magnification has only nearest and linear filters; mipmaps serve minification.
  if (graphics::usesMipmaps(p.magFilter)) {
    log("Texture2D: invalid parameters: a mipmapped magnification filter");
    return false;
  }
  bool needsPot = graphics::repeats(p.wrapS) || graphics::repeats(p.wrapT) ||
                  graphics::usesMipmaps(p.minFilter);
  if (needsPot && !isPowerOfTwo()) {
    log("Texture2D: repeat wrap or mipmaps need power-of-two sides, texture is %dx%d; parameters "
        "not changed",
        width_, height_);
    return false;
  }
  graphics::setTextureSampling(name_, p);
  // Stored only after every check has passed, so a refused call leaves the getter reporting the
  // parameters still in force.
  params_ = p;
  return true;
}

void Texture2D::setAntiAliasTexParameters() {
  TexParams p = params_;
  // Keeps the present use of mipmaps and changes only the filtering within a level, so this call
  // does not bring in a new power-of-two requirement.
  p.minFilter = graphics::usesMipmaps(p.minFilter) ? TextureFilter::LinearMipmapNearest
                                                   : TextureFilter::Linear;
  p.magFilter = TextureFilter::Linear;
  setTexParameters(p);
}

void Texture2D::setAliasTexParameters() {
  TexParams p = params_;
  p.minFilter = graphics::usesMipmaps(p.minFilter) ? TextureFilter::NearestMipmapNearest
                                                   : TextureFilter::Nearest;
  p.magFilter = TextureFilter::Nearest;
  setTexParameters(p);
}

}  // namespace engine
