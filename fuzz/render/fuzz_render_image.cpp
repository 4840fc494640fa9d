// Fuzzes image decoding from bytes (PNG, JPEG, TIFF, WebP, told apart by their first bytes):
// any input decodes within the size limits or fails with a log line.
#include <cstddef>
#include <cstdint>

#include "engine/base/Log.h"
#include "engine/render/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::LogSink quiet = engine::silenceLog();
  (void)quiet;
  engine::Image image;
  if (image.initWithImageData(data, size)) {
    volatile uint32_t sink = image.pixelAt(image.getWidth() - 1, image.getHeight() - 1);
    (void)sink;
  }
  return 0;
}
