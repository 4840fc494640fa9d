// PNG reading and writing of RGBA frames through libpng's simplified API.
#include "engine/graphics/FramePng.h"

#include <png.h>

#include <cstring>

namespace engine {
namespace graphics {

// Moves whole RGBA frames between memory and PNG files, one call per direction. Each call clears a
// png_image, stamps its version, fixes the format to RGBA and lets libpng convert. The writer
// refuses non-positive sizes and short buffers; the cast to size_t before multiplying keeps that
// check from overflowing int.
bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              std::string& error) {
  if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) {
    error = "no pixels to write";
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
    error = std::string("cannot write PNG ") + path + ": " + image.message;
    return false;
  }
  return true;
}

bool readPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba,
             std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = std::string("cannot read PNG ") + path + ": " + image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  // The format must be set first, because PNG_IMAGE_SIZE derives the byte count from it: a 10x5
  // image needs 10 * 5 * 4 = 200 bytes.
  rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    error = std::string("cannot decode PNG ") + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  width = int(image.width);
  height = int(image.height);
  return true;
}

}  // namespace graphics
}  // namespace engine
