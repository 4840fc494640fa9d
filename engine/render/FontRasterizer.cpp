// Font lookup through fontconfig and glyph rendering through FreeType.
#include "engine/render/FontRasterizer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/render/Image.h"

namespace engine {
namespace {

constexpr size_t kMaxFallbackFonts = 12;

bool endsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// UTF-8 to code points; malformed bytes become U+FFFD.
std::vector<char32_t> decodeUtf8(const std::string& s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    char32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (i + len > n) {
      out.push_back(0xFFFD);
      break;
    }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      i += ok ? len : 1;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

struct Glyph {
  int advance = 0;
  int left = 0, top = 0;
  int width = 0, rows = 0;
  std::vector<unsigned char> coverage;
};

}  // namespace

struct FontRasterizer::Impl {
  FT_Library library = nullptr;
  bool fcReady = false;
  std::map<std::pair<std::string, int>, FT_Face> faces;

  ~Impl() {
    for (auto& f : faces)
      if (f.second) FT_Done_Face(f.second);
    if (library) FT_Done_FreeType(library);
  }

  FT_Face face(const std::string& file, int index) {
    auto key = std::make_pair(file, index);
    auto it = faces.find(key);
    if (it != faces.end()) return it->second;
    FT_Face f = nullptr;
    if (!library && FT_Init_FreeType(&library) != 0) {
      log("FontRasterizer: FreeType does not start");
      library = nullptr;
      return nullptr;
    }
    if (FT_New_Face(library, file.c_str(), index, &f) != 0) {
      log("FontRasterizer: cannot open font %s", file.c_str());
      f = nullptr;
    } else if (FT_Select_Charmap(f, FT_ENCODING_UNICODE) != 0 && !f->charmap) {
      log("FontRasterizer: font %s has no Unicode map", file.c_str());
      FT_Done_Face(f);
      f = nullptr;
    }
    faces[key] = f;
    return f;
  }
};

FontRasterizer& FontRasterizer::instance() {
  static FontRasterizer rasterizer;
  return rasterizer;
}

FontRasterizer::~FontRasterizer() = default;

void FontRasterizer::reset() { impl_.reset(); }

void FontRasterizer::splitStyle(const std::string& name, std::string* family, bool* bold,
                                bool* italic) {
  *family = name;
  *bold = false;
  *italic = false;
  size_t dash = name.rfind('-');
  if (dash == std::string::npos || dash == 0) return;
  std::string style = name.substr(dash + 1);
  std::string lower;
  for (char c : style) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const struct {
    const char* name;
    bool bold, italic;
  } kStyles[] = {{"bold", true, false},      {"italic", false, true},     {"oblique", false, true},
                 {"bolditalic", true, true}, {"boldoblique", true, true}, {"regular", false, false},
                 {"roman", false, false},    {"normal", false, false},    {"light", false, false},
                 {"medium", false, false}};
  for (const auto& s : kStyles) {
    if (lower == s.name) {
      *family = name.substr(0, dash);
      *bold = s.bold;
      *italic = s.italic;
      return;
    }
  }
}

bool FontRasterizer::resolve(const std::string& fontName, FontChoice* choice) {
  *choice = FontChoice();
  if (endsWithNoCase(fontName, ".ttf") || endsWithNoCase(fontName, ".otf") ||
      endsWithNoCase(fontName, ".ttc")) {
    std::string path = FileUtils::getInstance()->fullPathForFilename(fontName);
    if (!isRegularFile(path)) {
      log("FontRasterizer: font file %s not found", fontName.c_str());
      return false;
    }
    choice->family = fontName;
    choice->files.push_back(path);
    choice->faceIndices.push_back(0);
    choice->fileIsBold.push_back(false);
  }
  if (!impl_) impl_ = std::make_unique<Impl>();
  if (!impl_->fcReady) {
    if (!FcInit()) {
      log("FontRasterizer: fontconfig does not start");
      return false;
    }
    impl_->fcReady = true;
    // fontconfig's configuration lives for the process; hand it back at exit.
    static bool finiRegistered = false;
    if (!finiRegistered) {
      finiRegistered = true;
      std::atexit([] { FcFini(); });
    }
  }
  std::string family;
  bool bold = false, italic = false;
  if (choice->files.empty()) splitStyle(fontName, &family, &bold, &italic);
  choice->family = choice->files.empty() ? family : fontName;
  choice->bold = bold;
  choice->italic = italic;

  // Fallbacks: the family as asked, then sans; every file fontconfig ranks for it (a path name
  // still gets these, for the characters its file lacks).
  FcPattern* pattern = FcPatternCreate();
  if (!family.empty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
  FcPatternDestroy(pattern);
  if (set) {
    for (int i = 0; i < set->nfont && choice->files.size() < kMaxFallbackFonts; ++i) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
      int index = 0, weight = FC_WEIGHT_REGULAR;
      FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
      FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
      choice->files.emplace_back(reinterpret_cast<const char*>(file));
      choice->faceIndices.push_back(index);
      choice->fileIsBold.push_back(weight >= FC_WEIGHT_BOLD);
    }
    FcFontSetDestroy(set);
  }
  if (choice->files.empty()) {
    log("FontRasterizer: no font found for '%s'", fontName.c_str());
    return false;
  }
  return true;
}

bool FontRasterizer::render(const std::string& utf8, const std::string& fontName, float size,
                            Image* out) {
  if (!out) return false;
  out->clear();
  if (!(size >= 1 && size <= 512)) {
    log("FontRasterizer: font size %g refused", static_cast<double>(size));
    return false;
  }
  FontChoice choice;
  if (!resolve(fontName, &choice)) return false;
  std::vector<char32_t> text = decodeUtf8(utf8);
  if (text.size() > kMaxCodepoints) {
    log("FontRasterizer: text of %zu characters refused", text.size());
    return false;
  }
  if (text.empty()) return true;

  const auto pixelSize = static_cast<FT_UInt>(std::lround(size));
  std::vector<FT_Face> faces;
  for (size_t i = 0; i < choice.files.size(); ++i) {
    FT_Face f = impl_->face(choice.files[i], choice.faceIndices[i]);
    if (f && FT_Set_Pixel_Sizes(f, 0, pixelSize) == 0)
      faces.push_back(f);
    else
      faces.push_back(nullptr);
  }
  FT_Face primary = nullptr;
  for (FT_Face f : faces)
    if (f) {
      primary = f;
      break;
    }
  if (!primary) {
    log("FontRasterizer: no font of '%s' can be opened", fontName.c_str());
    return false;
  }
  const int ascender = static_cast<int>((primary->size->metrics.ascender + 63) >> 6);
  const int descender = static_cast<int>((-primary->size->metrics.descender + 63) >> 6);
  const int lineHeight =
      std::max(static_cast<int>((primary->size->metrics.height + 63) >> 6), ascender + descender);
  const FT_Pos embolden = static_cast<FT_Pos>(size * 64 / 24);

  // Lay out: glyphs per line, each with its coverage.
  std::vector<std::vector<Glyph>> lines(1);
  for (char32_t cp : text) {
    if (cp == '\n') {
      lines.emplace_back();
      continue;
    }
    if (cp == '\r') continue;
    size_t which = 0;
    FT_UInt index = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
      if (!faces[i]) continue;
      index = FT_Get_Char_Index(faces[i], cp);
      if (index) {
        which = i;
        break;
      }
    }
    FT_Face f = index ? faces[which] : primary;
    bool synthBold = choice.bold && !choice.fileIsBold[index ? which : 0] &&
                     !(f->style_flags & FT_STYLE_FLAG_BOLD);
    Glyph g;
    if (FT_Load_Glyph(f, index, FT_LOAD_NO_BITMAP) != 0) {
      lines.back().push_back(g);
      continue;
    }
    FT_GlyphSlot slot = f->glyph;
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      // Fonts such as the CJK one have no bold face: thicken the outline instead.
      if (synthBold) {
        FT_Outline_Embolden(&slot->outline, embolden);
        g.advance += static_cast<int>((embolden + 32) >> 6);
      }
      if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 &&
          slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(slot->bitmap.width);
        g.rows = static_cast<int>(slot->bitmap.rows);
        g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
        for (int y = 0; y < g.rows; ++y)
          std::memcpy(&g.coverage[static_cast<size_t>(y) * g.width],
                      slot->bitmap.buffer + static_cast<ptrdiff_t>(y) * slot->bitmap.pitch,
                      static_cast<size_t>(g.width));
      }
    }
    lines.back().push_back(std::move(g));
  }

  std::vector<int> widths;
  int width = 0;
  for (const auto& line : lines) {
    int w = 0;
    for (const Glyph& g : line) w += g.advance;
    widths.push_back(w);
    width = std::max(width, w);
  }
  const int pad = 1;
  width += 2 * pad;
  const int height = lineHeight * static_cast<int>(lines.size());
  if (width > Image::kMaxSide || height > Image::kMaxSide ||
      static_cast<int64_t>(width) * height > Image::kMaxPixels) {
    log("FontRasterizer: text box %dx%d too large", width, height);
    return false;
  }
  std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4, 0);
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
  for (size_t l = 0; l < lines.size(); ++l) {
    int pen = pad + (width - 2 * pad - widths[l]) / 2;
    const int baseline = static_cast<int>(l) * lineHeight + ascender;
    for (const Glyph& g : lines[l]) {
      for (int y = 0; y < g.rows; ++y) {
        int py = baseline - g.top + y;
        if (py < 0 || py >= height) continue;
        for (int x = 0; x < g.width; ++x) {
          int px = pen + g.left + x;
          if (px < 0 || px >= width) continue;
          unsigned char c = g.coverage[static_cast<size_t>(y) * g.width + x];
          unsigned char& a = rgba[(static_cast<size_t>(py) * width + px) * 4 + 3];
          a = std::max(a, c);
        }
      }
      pen += g.advance;
    }
  }
  return out->initWithRawData(rgba.data(), width, height, true);
}

}  // namespace engine
