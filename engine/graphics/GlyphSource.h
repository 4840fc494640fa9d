// The one glyph source: fonts found through a FontLookup (fontconfig here), read with FreeType,
// per-character fallback to the fonts that have a glyph (CJK included), synthetic bold for faces
// without a bold weight. Glyphs come as coverage bitmaps at a pixel size (labels) or as outlines
// in a 1024-unit EM (SWF device text). Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/FontLookup.h"

namespace engine {
namespace graphics {

// A font as resolved for one request: its faces, best first.
using FontId = int;
constexpr FontId kNoFont = -1;

struct LineMetrics {
  int ascender = 0;   // pixels above the baseline
  int descender = 0;  // pixels below it
  int lineHeight = 0;
};

struct RasterGlyph {
  int advance = 0;  // pixels
  int left = 0, top = 0;
  int width = 0, rows = 0;
  std::vector<uint8_t> coverage;  // width x rows, 0..255
};

// Receives an outline in EM units of 1024, y down, baseline at 0. Cubic curves arrive split into
// quadratic ones. Contours are not closed by the source.
class OutlineVisitor {
 public:
  virtual void moveTo(double x, double y) = 0;
  virtual void lineTo(double x, double y) = 0;
  virtual void quadTo(double cx, double cy, double x, double y) = 0;

 protected:
  ~OutlineVisitor() = default;
};

struct OutlineBox {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // EM units, y down
};

class GlyphSource {
 public:
  // Fallback fonts tried per request, at most.
  static constexpr size_t kMaxFaces = 12;
  // Distinct requests (family, style, file) resolved, at most: names come from scripts and
  // servers. Past it a request gets the default font, with one log line.
  static constexpr size_t kMaxFonts = 256;

  static GlyphSource& instance();

  // Replaces how fonts are found (the phone installs its font-file list); null goes back to
  // the platform's (fontconfig here). Closes every open font.
  void setFontLookup(std::unique_ptr<FontLookup> lookup);

  // The font for a family and style; `file` (a font file path, may be empty) goes first.
  // kNoFont after a log line when no font is known. Past kMaxFonts requests, the default font.
  FontId findFont(const std::string& family, bool bold, bool italic,
                  const std::string& file = std::string());

  // Metrics of the font's first face that opens, at `pixelSize` (1..512). False without one.
  bool lineMetrics(FontId font, int pixelSize, LineMetrics* out);
  // The glyph of `code` from the first face that has it, else the first face's missing-glyph
  // box. False when no face opens.
  bool rasterGlyph(FontId font, char32_t code, int pixelSize, RasterGlyph* out);
  // The outline of `code` from the first face that has it, and its advance in EM units. False
  // when no face has the character (nothing is drawn).
  bool outlineGlyph(FontId font, char32_t code, OutlineVisitor& visitor, float* advance,
                    OutlineBox* box);

  // Closes every font and the FreeType library.
  void reset();

  // "Helvetica-Bold" -> "Helvetica" with bold (a style suffix: bold, italic, oblique, bold
  // italic/oblique, regular, roman, normal, light, medium; any case). Others stay as they are.
  static void splitStyle(const std::string& name, std::string* family, bool* bold, bool* italic);
  // UTF-8 to code points; malformed or overlong sequences and surrogates become U+FFFD, one per
  // bad byte (the last of a truncated sequence ends it).
  static void decodeUtf8(const std::string& text, std::vector<char32_t>* out);

 private:
  GlyphSource();
  ~GlyphSource();
  FontId resolve(const std::string& family, bool bold, bool italic, const std::string& file);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace graphics
}  // namespace engine
