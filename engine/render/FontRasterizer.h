// Text to pixels: UTF-8 lines laid out and drawn with the graphics layer's glyph source (a font
// family name with a style suffix such as "Helvetica-Bold", or a font file path; characters the
// font lacks come from a font that has them). Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/graphics/GlyphSource.h"

namespace engine {

class Image;

class FontRasterizer {
 public:
  // Longer texts are refused: the pixels are sized from the text.
  static constexpr size_t kMaxCodepoints = 16384;

  static FontRasterizer& instance();

  // Renders UTF-8 text (lines split at '\n', each centred) at size pixels into out: white RGBA
  // with the glyph coverage as alpha, the text box as its size. Empty text gives an empty image
  // and true. False with a log line for a missing font, a bad size, or a text too large.
  bool render(const std::string& utf8, const std::string& fontName, float size, Image* out);

  // Splits "Family-Style" into family and style flags; exposed for tests.
  static void splitStyle(const std::string& name, std::string* family, bool* bold, bool* italic) {
    graphics::GlyphSource::splitStyle(name, family, bold, italic);
  }

 private:
  FontRasterizer() = default;
  // Reused between calls: a label's text is drawn without allocating for its glyphs anew.
  std::vector<char32_t> codepoints_;
  std::vector<std::vector<graphics::RasterGlyph>> lines_;
};

}  // namespace engine
