// Device-font glyph outlines from FreeType, faces chosen by fontconfig.
#include "swf/render/FreeTypeGlyphProvider.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"

namespace swf {
namespace render {

namespace {

// Collects FreeType's outline calls as SWF paths in a 1024-unit EM, y down.
struct OutlineSink {
  float scale = 1;
  std::vector<Path>* paths = nullptr;
  float lastX = 0, lastY = 0;

  Twips tx(FT_Pos x) const { return Twips(std::lround(double(x) * scale)); }
  Twips ty(FT_Pos y) const { return Twips(std::lround(-double(y) * scale)); }
  void lineTo(Twips x, Twips y) {
    Edge e;
    e.anchorX = x;
    e.anchorY = y;
    paths->back().edges.push_back(e);
  }
  void quadTo(Twips cx, Twips cy, Twips x, Twips y) {
    Edge e;
    e.curve = true;
    e.controlX = cx;
    e.controlY = cy;
    e.anchorX = x;
    e.anchorY = y;
    paths->back().edges.push_back(e);
  }
};

int moveTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  Path p;
  p.fill1 = 1;
  p.startX = s->tx(to->x);
  p.startY = s->ty(to->y);
  s->paths->push_back(p);
  s->lastX = float(to->x);
  s->lastY = float(to->y);
  return 0;
}

int lineTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  if (s->paths->empty()) return 1;
  s->lineTo(s->tx(to->x), s->ty(to->y));
  s->lastX = float(to->x);
  s->lastY = float(to->y);
  return 0;
}

int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  if (s->paths->empty()) return 1;
  s->quadTo(s->tx(c->x), s->ty(c->y), s->tx(to->x), s->ty(to->y));
  s->lastX = float(to->x);
  s->lastY = float(to->y);
  return 0;
}

// Cubic curves (CFF fonts) become four quadratics, one per quarter of the parameter range,
// each with the control that matches the cubic's tangents at its ends on average.
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  if (s->paths->empty()) return 1;
  const double p0x = s->lastX, p0y = s->lastY;
  auto at = [&](double t, double& x, double& y) {
    const double u = 1 - t;
    x = u * u * u * p0x + 3 * u * u * t * c1->x + 3 * u * t * t * c2->x + t * t * t * to->x;
    y = u * u * u * p0y + 3 * u * u * t * c1->y + 3 * u * t * t * c2->y + t * t * t * to->y;
  };
  auto slope = [&](double t, double& x, double& y) {
    const double u = 1 - t;
    x = 3 * (u * u * (c1->x - p0x) + 2 * u * t * (c2->x - c1->x) + t * t * (to->x - c2->x));
    y = 3 * (u * u * (c1->y - p0y) + 2 * u * t * (c2->y - c1->y) + t * t * (to->y - c2->y));
  };
  for (int i = 0; i < 4; ++i) {
    const double t0 = i / 4.0, t1 = (i + 1) / 4.0, h = t1 - t0;
    double ax, ay, bx, by, dax, day, dbx, dby;
    at(t0, ax, ay);
    at(t1, bx, by);
    slope(t0, dax, day);
    slope(t1, dbx, dby);
    // Average of the controls reached along each end tangent.
    const double cx = 0.5 * ((ax + dax * h / 2) + (bx - dbx * h / 2));
    const double cy = 0.5 * ((ay + day * h / 2) + (by - dby * h / 2));
    s->quadTo(s->tx(FT_Pos(cx)), s->ty(FT_Pos(cy)), s->tx(FT_Pos(bx)), s->ty(FT_Pos(by)));
  }
  s->lastX = float(to->x);
  s->lastY = float(to->y);
  return 0;
}

// "Helvetica-Bold" -> family "Helvetica" with bold; fontconfig does not read such names.
void splitStyle(std::string& family, bool& bold, bool& italic) {
  static const char* const suffixes[] = {"-BoldItalic", "-BoldOblique", "-Bold", "-Italic",
                                         "-Oblique"};
  for (const char* suffix : suffixes) {
    const std::string s(suffix);
    if (family.size() > s.size() && family.compare(family.size() - s.size(), s.size(), s) == 0) {
      family.resize(family.size() - s.size());
      if (s.find("Bold") != std::string::npos) bold = true;
      if (s.find("Italic") != std::string::npos || s.find("Oblique") != std::string::npos)
        italic = true;
      return;
    }
  }
}

}  // namespace

FreeTypeGlyphProvider::FreeTypeGlyphProvider() {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) == 0)
    library_ = lib;
  else
    engine::log("swf render: FreeType does not start; device-font text is not drawn");
}

FreeTypeGlyphProvider::~FreeTypeGlyphProvider() {
  for (auto& entry : byFile_)
    if (entry.second.face) FT_Done_Face(static_cast<FT_Face>(entry.second.face));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

FreeTypeGlyphProvider::Face* FreeTypeGlyphProvider::load(const std::string& path, int index) {
  const std::string key = path + "#" + std::to_string(index);
  auto it = byFile_.find(key);
  if (it != byFile_.end()) return it->second.face ? &it->second : nullptr;
  Face f;
  FT_Face face = nullptr;
  if (FT_New_Face(static_cast<FT_Library>(library_), path.c_str(), index, &face) == 0 &&
      FT_IS_SCALABLE(face)) {
    f.face = face;
    f.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  } else {
    if (face) FT_Done_Face(face);
    engine::log("swf render: font file %s cannot be used", path.c_str());
  }
  auto& slot = byFile_[key];
  slot = f;
  return slot.face ? &slot : nullptr;
}

FreeTypeGlyphProvider::Face* FreeTypeGlyphProvider::faceFor(const std::string& family, bool bold,
                                                            bool italic, uint16_t code) {
  // code == 0 asks for the named face; otherwise any face that has the character.
  std::string key = family + (bold ? "|b" : "|") + (italic ? "|i" : "|");
  if (code) key += "|" + std::to_string(code);
  auto it = byRequest_.find(key);
  if (it != byRequest_.end()) return it->second;
  Face* result = nullptr;
  FcPattern* pattern = FcPatternCreate();
  if (pattern) {
    FcPatternAddString(
        pattern, FC_FAMILY,
        reinterpret_cast<const FcChar8*>(family.empty() ? "sans-serif" : family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcCharSet* chars = nullptr;
    if (code) {
      chars = FcCharSetCreate();
      FcCharSetAddChar(chars, code);
      FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &res);
    if (match) {
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        result = load(reinterpret_cast<const char*>(file), index);
      }
      FcPatternDestroy(match);
    }
    if (chars) FcCharSetDestroy(chars);
    FcPatternDestroy(pattern);
  }
  byRequest_[key] = result;
  return result;
}

bool FreeTypeGlyphProvider::glyph(const FontDef& font, uint16_t code, ShapeDef& outline,
                                  float& advance) {
  if (!library_ || code == 0) return false;
  std::string family = font.name;
  // Names in the file may carry a trailing NUL.
  while (!family.empty() && family.back() == '\0') family.pop_back();
  bool bold = font.bold, italic = font.italic;
  splitStyle(family, bold, italic);
  Face* f = faceFor(family, bold, italic, 0);
  FT_Face face = f ? static_cast<FT_Face>(f->face) : nullptr;
  FT_UInt index = face ? FT_Get_Char_Index(face, code) : 0;
  if (index == 0) {
    f = faceFor(family, bold, italic, code);
    face = f ? static_cast<FT_Face>(f->face) : nullptr;
    index = face ? FT_Get_Char_Index(face, code) : 0;
    if (index == 0) return false;
  }
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0 ||
      face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return false;
  FT_Outline* ol = &face->glyph->outline;
  const float units = face->units_per_EM ? float(face->units_per_EM) : 1024.0f;
  if (bold && !f->bold) FT_Outline_Embolden(ol, FT_Pos(units / 24));

  outline.groups.clear();
  outline.usesFillWindingRule = true;
  StyleGroup group;
  FillStyle fill;
  fill.type = FillType::Solid;
  group.fills.push_back(fill);
  OutlineSink sink;
  sink.scale = 1024.0f / units;
  sink.paths = &group.paths;
  FT_Outline_Funcs funcs = {moveTo, lineTo, conicTo, cubicTo, 0, 0};
  if (FT_Outline_Decompose(ol, &funcs, &sink) != 0) return false;
  // Close every contour explicitly; FreeType leaves the last edge implied.
  for (Path& p : group.paths)
    if (!p.edges.empty() &&
        (p.edges.back().anchorX != p.startX || p.edges.back().anchorY != p.startY))
      p.edges.push_back(Edge{0, 0, p.startX, p.startY, false});
  FT_BBox box;
  FT_Outline_Get_CBox(ol, &box);
  outline.bounds =
      TwipsRect{sink.tx(box.xMin), sink.tx(box.xMax), sink.ty(box.yMax), sink.ty(box.yMin)};
  outline.edgeBounds = outline.bounds;
  outline.groups.push_back(std::move(group));
  advance = float(face->glyph->metrics.horiAdvance) * sink.scale;
  return true;
}

}  // namespace render
}  // namespace swf
