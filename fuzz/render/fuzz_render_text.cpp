// Fuzzes device-font text as scripts and servers hand it over: the first byte picks the size,
// style and line breaks, the rest is the string. It is decoded from UTF-8, laid out and
// rasterised as a label's text, and each character's outline is taken as SWF device text takes
// it; any bytes must give an image or a logged refusal, within the text and image limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/graphics/GlyphSource.h"
#include "engine/render/FontRasterizer.h"
#include "engine/render/Image.h"

namespace {

namespace gfx = engine::graphics;

// Checks that every outline point lies within reach of the EM square (bold adds a little).
class BoundsCheck : public gfx::OutlineVisitor {
 public:
  void moveTo(double x, double y) override { check(x, y); }
  void lineTo(double x, double y) override { check(x, y); }
  void quadTo(double cx, double cy, double x, double y) override {
    check(cx, cy);
    check(x, y);
  }

 private:
  static void check(double x, double y) {
    if (!(x > -8192 && x < 8192 && y > -8192 && y < 8192)) __builtin_trap();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const engine::LogSink quiet = engine::silenceLog();
  (void)quiet;
  if (size == 0) return 0;
  const uint8_t knobs = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  static const char* const kFonts[] = {"sans", "Helvetica-Bold", "NoSuchFamily-Italic",
                                       "serif-BoldOblique"};
  const float sizes[] = {1, 9.5f, 24, 96};
  engine::Image image;
  const bool drawn = engine::FontRasterizer::instance().render(text, kFonts[knobs & 3],
                                                               sizes[(knobs >> 2) & 3], &image);
  if (drawn && !image.isEmpty() &&
      (image.getWidth() > engine::Image::kMaxSide || image.getHeight() > engine::Image::kMaxSide))
    __builtin_trap();

  gfx::GlyphSource& source = gfx::GlyphSource::instance();
  const gfx::FontId font = source.findFont("sans", (knobs & 0x10) != 0, (knobs & 0x20) != 0);
  std::vector<char32_t> codes;
  gfx::GlyphSource::decodeUtf8(text, &codes);
  BoundsCheck visitor;
  float advance = 0;
  gfx::OutlineBox box;
  // SWF text carries UCS-2 codes; a few per input keep a run short.
  for (size_t i = 0; i < codes.size() && i < 64; ++i)
    source.outlineGlyph(font, codes[i] & 0xFFFF, visitor, &advance, &box);
  return 0;
}
