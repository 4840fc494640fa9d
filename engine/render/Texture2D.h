// A 2D GL texture with its pixel size and sampling parameters. Main (GL) thread only.
#pragma once

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/graphics/GraphicsTypes.h"

namespace engine {

class Image;

class Texture2D : public Ref {
 public:
  enum class PixelFormat { RGBA8888, RGB888 };

  using TexParams = graphics::TextureSampling;

  // A new texture with one reference owned by the caller.
  Texture2D() = default;
  // An autoreleased texture holding the image's pixels, or null after a log line.
  static Texture2D* createWithImage(const Image* image);

  // Uploads pixels (rows top to bottom, tightly packed). Refuses empty or oversized data with a
  // log line. Sampling starts linear, clamped to the edge.
  bool initWithData(const void* pixels, PixelFormat format, int pixelsWide, int pixelsHigh);
  bool initWithImage(const Image* image);

  // Applies the parameters. Repeating wraps need power-of-two sides in OpenGL ES 2.0, so on
  // another texture the whole call is refused with a log line and false.
  // Mipmapped minification filters build the mipmaps (power-of-two only, likewise).
  bool setTexParameters(const TexParams& params);
  const TexParams& getTexParameters() const { return params_; }
  void setAntiAliasTexParameters();
  void setAliasTexParameters();

  unsigned getName() const { return name_; }
  int getPixelsWide() const { return width_; }
  int getPixelsHigh() const { return height_; }
  Size getContentSize() const {
    return Size(static_cast<float>(width_), static_cast<float>(height_));
  }
  PixelFormat getPixelFormat() const { return format_; }
  bool hasAlpha() const { return format_ == PixelFormat::RGBA8888; }
  bool isPowerOfTwo() const;
  bool repeatsS() const;
  bool repeatsT() const;

  // Deletes the GL object now (the context is going away).
  void releaseGLTexture();

 protected:
  ~Texture2D() override;

 private:
  unsigned name_ = 0;
  unsigned generation_ = 0;  // GL context generation the name belongs to
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::RGBA8888;
  TexParams params_;  // linear, clamp to edge
};

}  // namespace engine
