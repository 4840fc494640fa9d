// Texture2D upload and parameters.
#include "engine/render/Texture2D.h"

#include <GLES2/gl2.h>

#include "engine/base/Log.h"
#include "engine/render/GLStateCache.h"
#include "engine/render/Image.h"

namespace engine {
namespace {

bool powerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

bool isRepeat(unsigned wrap) { return wrap == GL_REPEAT || wrap == GL_MIRRORED_REPEAT; }

bool isMipmapFilter(unsigned f) {
  return f == GL_NEAREST_MIPMAP_NEAREST || f == GL_LINEAR_MIPMAP_NEAREST ||
         f == GL_NEAREST_MIPMAP_LINEAR || f == GL_LINEAR_MIPMAP_LINEAR;
}

bool validFilter(unsigned f, bool minification) {
  return f == GL_NEAREST || f == GL_LINEAR || (minification && isMipmapFilter(f));
}

bool validWrap(unsigned w) { return w == GL_CLAMP_TO_EDGE || isRepeat(w); }

}  // namespace

Texture2D* Texture2D::createWithImage(const Image* image) {
  auto* t = new Texture2D();
  if (!t->initWithImage(image)) {
    t->release();
    return nullptr;
  }
  t->autorelease();
  return t;
}

Texture2D::~Texture2D() { releaseGLTexture(); }

void Texture2D::releaseGLTexture() {
  if (!name_) return;
  if (generation_ == GLStateCache::contextGeneration()) {
    GLStateCache::instance().forgetTexture(name_);
    glDeleteTextures(1, &name_);
  }
  name_ = 0;
}

bool Texture2D::initWithData(const void* pixels, PixelFormat format, int w, int h) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (!pixels || w <= 0 || h <= 0 || (maxSize > 0 && (w > maxSize || h > maxSize))) {
    log("Texture2D: cannot upload %dx%d pixels (GL limit %d)", w, h, maxSize);
    return false;
  }
  releaseGLTexture();
  glGenTextures(1, &name_);
  generation_ = GLStateCache::contextGeneration();
  if (!name_) {
    log("Texture2D: glGenTextures failed (no GL context?)");
    return false;
  }
  GLStateCache::instance().bindTexture2D(name_);
  GLenum glFormat = format == PixelFormat::RGBA8888 ? GL_RGBA : GL_RGB;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(glFormat), w, h, 0, glFormat, GL_UNSIGNED_BYTE,
               pixels);
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    log("Texture2D: glTexImage2D failed with 0x%04X", err);
    releaseGLTexture();
    return false;
  }
  width_ = w;
  height_ = h;
  format_ = format;
  params_ = {GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE};
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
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
bool Texture2D::repeatsS() const { return isRepeat(params_.wrapS); }
bool Texture2D::repeatsT() const { return isRepeat(params_.wrapT); }

bool Texture2D::setTexParameters(const TexParams& p) {
  if (!name_ || generation_ != GLStateCache::contextGeneration()) {
    log("Texture2D: parameters on a texture that has no GL object");
    return false;
  }
  if (!validFilter(p.minFilter, true) || !validFilter(p.magFilter, false) || !validWrap(p.wrapS) ||
      !validWrap(p.wrapT)) {
    log("Texture2D: invalid parameters min 0x%04X mag 0x%04X wrap 0x%04X/0x%04X", p.minFilter,
        p.magFilter, p.wrapS, p.wrapT);
    return false;
  }
  bool needsPot = isRepeat(p.wrapS) || isRepeat(p.wrapT) || isMipmapFilter(p.minFilter);
  if (needsPot && !isPowerOfTwo()) {
    log("Texture2D: repeat wrap or mipmaps need power-of-two sides, texture is %dx%d; parameters "
        "not changed",
        width_, height_);
    return false;
  }
  GLStateCache::instance().bindTexture2D(name_);
  if (isMipmapFilter(p.minFilter)) glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(p.minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(p.magFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(p.wrapS));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(p.wrapT));
  params_ = p;
  return true;
}

void Texture2D::setAntiAliasTexParameters() {
  const unsigned minFilter =
      isMipmapFilter(params_.minFilter) ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR;
  setTexParameters({minFilter, GL_LINEAR, params_.wrapS, params_.wrapT});
}

void Texture2D::setAliasTexParameters() {
  const unsigned minFilter =
      isMipmapFilter(params_.minFilter) ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
  setTexParameters({minFilter, GL_NEAREST, params_.wrapS, params_.wrapT});
}

}  // namespace engine
