// A decoded bitmap: 8 bits per component, RGBA or RGB rows top to bottom, from PNG, JPEG, TIFF
// or WebP bytes (the format is read from the data), plus the PNG writer used for screenshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

class Image : public Ref {
 public:
  enum class Format { Unknown, Png, Jpeg, Tiff, WebP };

  // Decoded pictures larger than this on either side, or in total, are refused: sizes come from
  // the file and must not size an allocation unchecked.
  static constexpr int kMaxSide = 8192;
  static constexpr int64_t kMaxPixels = 4096LL * 4096LL;

  // A new empty image with one reference owned by the caller (release() it).
  Image() = default;
  // An autoreleased empty image.
  static Image* create();
  // An autoreleased image decoded from a file (full path), or null after a log line.
  static Image* createWithFile(const std::string& path);

  // Decodes bytes whose format is detected from their first bytes. On failure logs the reason,
  // leaves the image empty and returns false. The bytes are not kept.
  bool initWithImageData(const unsigned char* data, size_t length);
  // Reads a whole file (full path) and decodes it like initWithImageData.
  bool initWithImageFile(const std::string& path);
  // Copies raw pixels: rows top to bottom, 4 (hasAlpha) or 3 bytes per pixel.
  bool initWithRawData(const unsigned char* pixels, int width, int height, bool hasAlpha);

  static Format detectFormat(const unsigned char* data, size_t length);

  bool isEmpty() const { return pixels_.empty(); }
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  bool hasAlpha() const { return hasAlpha_; }
  int getBitsPerComponent() const { return 8; }
  int getBytesPerPixel() const { return hasAlpha_ ? 4 : 3; }
  Format getSourceFormat() const { return format_; }
  const unsigned char* getData() const { return pixels_.data(); }
  unsigned char* getData() { return pixels_.data(); }
  size_t getDataLen() const { return pixels_.size(); }
  // RGBA of one pixel (alpha 255 for RGB images); (x, y) from the top-left, must be inside.
  uint32_t pixelAt(int x, int y) const;

  // Drops the pixels: the image is empty again.
  void clear();

  // Writes the image as PNG to path. Logs and returns false on failure.
  bool saveToPNG(const std::string& path) const;
  // Encodes the image as PNG into out. Logs and returns false on failure.
  bool encodePNG(std::vector<unsigned char>& out) const;

 private:
  bool decodePng(const unsigned char* data, size_t length);
  bool decodeJpeg(const unsigned char* data, size_t length);
  bool decodeTiff(const unsigned char* data, size_t length);
  bool decodeWebp(const unsigned char* data, size_t length);
  bool allocate(int width, int height, bool hasAlpha, const char* what);

  std::vector<unsigned char> pixels_;
  int width_ = 0;
  int height_ = 0;
  bool hasAlpha_ = false;
  Format format_ = Format::Unknown;
};

}  // namespace engine
