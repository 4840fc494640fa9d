// Text layout into an image: lines of glyphs from the glyph source, each line centred.
#include "engine/render/FontRasterizer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/render/Image.h"

namespace engine {
namespace {

using graphics::GlyphSource;

// Draws text into an RGBA image in two passes. render first picks a font, decodes the text and
// collects a glyph with its coverage and advance for each character, line by line; only then are
// the widths known that size the image and centre the lines. The second pass copies coverage into
// alpha. Codepoints and lines live in the one shared instance and are overwritten by later calls,
// so calls must not overlap.
bool endsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  // Only s is lowered, so the suffix has to be given in lower case.
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The font for a name: a font file (found through the search paths) or a family with a style.
graphics::FontId findFont(const std::string& fontName) {
  if (endsWithNoCase(fontName, ".ttf") || endsWithNoCase(fontName, ".otf") ||
      endsWithNoCase(fontName, ".ttc")) {
    std::string path = FileUtils::getInstance()->fullPathForFilename(fontName);
    if (!isRegularFile(path)) {
      log("FontRasterizer: font file %s not found", fontName.c_str());
      return graphics::kNoFont;
    }
    return GlyphSource::instance().findFont("", false, false, path);
  }
  std::string family;
  bool bold = false, italic = false;
  GlyphSource::splitStyle(fontName, &family, &bold, &italic);
  return GlyphSource::instance().findFont(family, bold, italic);
}

}  // namespace

FontRasterizer& FontRasterizer::instance() {
  static FontRasterizer rasterizer;
  return rasterizer;
}

bool FontRasterizer::render(const std::string& utf8, const std::string& fontName, float size,
                            Image* out) {
  if (!out) return false;
  out->clear();
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well.
  if (!(size >= 1 && size <= 512)) {
    log("FontRasterizer: font size %g refused", static_cast<double>(size));
    return false;
  }
  GlyphSource& source = GlyphSource::instance();
  const graphics::FontId font = findFont(fontName);
  if (font == graphics::kNoFont) return false;
  GlyphSource::decodeUtf8(utf8, &codepoints_);
  if (codepoints_.size() > kMaxCodepoints) {
    log("FontRasterizer: text of %zu characters refused", codepoints_.size());
    return false;
  }
  // Checked after the font lookup, so empty text with a missing font still returns false.
  if (codepoints_.empty()) return true;
  const int pixelSize = static_cast<int>(std::lround(size));
  graphics::LineMetrics metrics;
  if (!source.lineMetrics(font, pixelSize, &metrics)) {
    log("FontRasterizer: no font of '%s' can be opened", fontName.c_str());
    return false;
  }

  // Lay out: glyphs per line, each with its coverage.
  size_t lineCount = 1;
  // The inner vectors are emptied, not removed, so lines_ may hold more lines than this text has;
  // lineCount tells how many are in use. "a\nb\n" gives 3, the last one empty but still adding
  // height.
  for (auto& line : lines_) line.clear();
  if (lines_.empty()) lines_.emplace_back();
  for (char32_t cp : codepoints_) {
    if (cp == '\n') {
      if (++lineCount > lines_.size()) lines_.emplace_back();
      continue;
    }
    // Dropped so that "\r\n" counts as one line break and draws no glyph.
    if (cp == '\r') continue;
    std::vector<graphics::RasterGlyph>& line = lines_[lineCount - 1];
    line.emplace_back();
    source.rasterGlyph(font, cp, pixelSize, &line.back());
  }

  std::vector<int> widths(lineCount, 0);
  int width = 0;
  for (size_t l = 0; l < lineCount; ++l) {
    for (const graphics::RasterGlyph& g : lines_[l]) widths[l] += g.advance;
    width = std::max(width, widths[l]);
  }
  const int pad = 1;
  width += 2 * pad;
  const int height = metrics.lineHeight * static_cast<int>(lineCount);
  if (width > Image::kMaxSide || height > Image::kMaxSide ||
      static_cast<int64_t>(width) * height > Image::kMaxPixels) {
    log("FontRasterizer: text box %dx%d too large", width, height);
    return false;
  }
  std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4, 0);
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
  for (size_t l = 0; l < lineCount; ++l) {
    // The widest line starts at pad. In an image 102 pixels wide, a line of 60 starts at 1 + (102
    // - 2 - 60) / 2 = 21.
    int pen = pad + (width - 2 * pad - widths[l]) / 2;
    const int baseline = static_cast<int>(l) * metrics.lineHeight + metrics.ascender;
    for (const graphics::RasterGlyph& g : lines_[l]) {
      for (int y = 0; y < g.rows; ++y) {
        // Rows count downward, g.top upward from the baseline: with baseline 45 and top 15 the
        // first row lands on 30. Pixels outside the image are skipped, since a glyph may reach
        // past its advance or line height.
        int py = baseline - g.top + y;
        if (py < 0 || py >= height) continue;
        for (int x = 0; x < g.width; ++x) {
          int px = pen + g.left + x;
          if (px < 0 || px >= width) continue;
          unsigned char c = g.coverage[static_cast<size_t>(y) * g.width + x];
          unsigned char& a = rgba[(static_cast<size_t>(py) * width + px) * 4 + 3];
          // The larger value wins where neighbouring glyphs overlap, so an empty corner of one can
          // not erase the other.
          a = std::max(a, c);
        }
      }
      pen += g.advance;
    }
  }
  return out->initWithRawData(rgba.data(), width, height, true);
}

}  // namespace engine
