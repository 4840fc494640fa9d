// FreeType faces, per-character fallback, synthetic bold, bitmaps and outlines of glyphs.
#include "engine/graphics/GlyphSource.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/base/Log.h"

namespace engine {
namespace graphics {

namespace {

// Turns a font request into a list of candidate faces and reads glyphs from them with FreeType, as
// coverage bitmaps or outlines. findFont caches each request and hands out an id, an index into
// the resolved fonts; the glyph calls take that id and open faces only as they are needed. An
// opened face is shared by every resolved font that names the same path and index, so its current
// pixel size is shared too and is checked before each scaled use. Nothing here locks.
struct OpenFace {
  FT_Face face = nullptr;
  bool bold = false;  // own weight is bold
  int pixelSize = 0;  // the size set last (0: unscaled)
};

// The three vectors run in parallel, and resolve sizes them together. The OpenFace pointers are
// borrowed from Impl::faces, a std::map, whose elements stay put as more are added.
struct ResolvedFont {
  bool bold = false, italic = false;  // as asked
  std::vector<FontFace> faces;
  std::vector<OpenFace*> open;  // per face: null until tried, then the face or a failed slot
  std::vector<bool> tried;
};

// FreeType's outline callbacks onto an OutlineVisitor, EM 1024, y down.
struct Decomposer {
  OutlineVisitor* visitor = nullptr;
  // The last point is kept unscaled with y up, as FreeType delivers it, because cubicTo does its
  // arithmetic in font units and needs the curve's start, which FreeType does not pass.
  double scale = 1;
  double lastX = 0, lastY = 0;  // font units
  double x(double v) const { return v * scale; }
  double y(double v) const { return -v * scale; }
};

// Returning 0 from this and the other callbacks tells FT_Outline_Decompose to go on; another value
// would stop it.
int moveTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  d->visitor->moveTo(d->x(to->x), d->y(to->y));
  d->lastX = to->x;
  d->lastY = to->y;
  return 0;
}

int lineTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  d->visitor->lineTo(d->x(to->x), d->y(to->y));
  d->lastX = to->x;
  d->lastY = to->y;
  return 0;
}

int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  d->visitor->quadTo(d->x(c->x), d->y(c->y), d->x(to->x), d->y(to->y));
  d->lastX = to->x;
  d->lastY = to->y;
  return 0;
}

// Cubic curves (CFF fonts) become four quadratics, one per quarter of the parameter range,
// each with the control that matches the cubic's tangents at its ends on average.
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  const double p0x = d->lastX, p0y = d->lastY;
  auto at = [&](double t, double& x, double& y) {
    const double u = 1 - t;
    x = u * u * u * p0x + 3 * u * u * t * c1->x + 3 * u * t * t * c2->x + t * t * t * to->x;
    y = u * u * u * p0y + 3 * u * u * t * c1->y + 3 * u * t * t * c2->y + t * t * t * to->y;
  };
  // First derivative of the cubic at t, used as the tangent at each end of a piece.
  auto slope = [&](double t, double& x, double& y) {
    const double u = 1 - t;
    x = 3 * (u * u * (c1->x - p0x) + 2 * u * t * (c2->x - c1->x) + t * t * (to->x - c2->x));
    y = 3 * (u * u * (c1->y - p0y) + 2 * u * t * (c2->y - c1->y) + t * t * (to->y - c2->y));
  };
  // A quadratic leaves its start toward its control at twice the distance per unit of parameter,
  // so over a piece of length h the control lies h/2 along the tangent. With x values 0, 0, 100,
  // 100 the first quarter runs from 0 to 15.625 with slopes 0 and 112.5; the two controls are 0
  // and 15.625 - 112.5 * 0.125 = 1.5625, averaging 0.78. Truncation then gives control 0 and end
  // 15. The last piece ends exactly on the cubic's end point.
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
    // Whole font units, as the font's own points are.
    auto whole = [](double v) { return static_cast<double>(static_cast<FT_Pos>(v)); };
    d->visitor->quadTo(d->x(whole(cx)), d->y(whole(cy)), d->x(whole(bx)), d->y(whole(by)));
  }
  d->lastX = to->x;
  d->lastY = to->y;
  return 0;
}

}  // namespace

struct GlyphSource::Impl {
  FT_Library library = nullptr;
  bool libraryFailed = false;
  std::unique_ptr<FontLookup> lookup;
  bool lookupTried = false;
  std::map<std::string, OpenFace> faces;  // "path#index"
  std::map<std::string, FontId> byRequest;
  std::vector<ResolvedFont> fonts;
  bool budgetLogged = false;
  FontId defaultFont = kNoFont;

  ~Impl() {
    // Faces go before the library: FT_Done_FreeType destroys the faces still open, so closing them
    // afterwards would touch freed memory.
    for (auto& f : faces)
      if (f.second.face) FT_Done_Face(f.second.face);
    if (library) FT_Done_FreeType(library);
  }

  // Starts FreeType on first need. A failure is remembered, so it is logged once and not retried
  // while this Impl lives.
  bool startLibrary() {
    if (library) return true;
    if (libraryFailed) return false;
    if (FT_Init_FreeType(&library) != 0) {
      log("fonts: FreeType does not start; no text is drawn");
      library = nullptr;
      libraryFailed = true;
      return false;
    }
    return true;
  }

  OpenFace* openFace(const FontFace& wanted) {
    const std::string key = wanted.path + "#" + std::to_string(wanted.index);
    auto it = faces.find(key);
    if (it != faces.end()) return it->second.face ? &it->second : nullptr;
    // The slot is created before opening is attempted, so a file that fails leaves a null face
    // behind and later requests for it return at the lookup above without another try or log line.
    OpenFace& slot = faces[key];
    if (!startLibrary()) return nullptr;
    FT_Face face = nullptr;
    // The tests run in order: a failed FT_New_Face leaves the face null, and the later tests see
    // only an opened one. A face without a Unicode charmap is still accepted if some other charmap
    // is active.
    if (FT_New_Face(library, wanted.path.c_str(), wanted.index, &face) != 0 ||
        !FT_IS_SCALABLE(face) ||
        (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 && !face->charmap)) {
      if (face) FT_Done_Face(face);
      log("fonts: font file %s cannot be used", wanted.path.c_str());
      return nullptr;
    }
    slot.face = face;
    // Either source can mark the face bold. A file passed to findFont arrives with bold false, so
    // there the font's own style flag decides.
    slot.bold = wanted.bold || (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    return &slot;
  }

  // The tried flag tells a face not yet opened from one that failed, since both are null in open.
  OpenFace* face(ResolvedFont& font, size_t i) {
    if (!font.tried[i]) {
      font.tried[i] = true;
      font.open[i] = openFace(font.faces[i]);
    }
    return font.open[i];
  }

  // The first face that opens.
  OpenFace* primary(ResolvedFont& font) {
    for (size_t i = 0; i < font.faces.size(); ++i)
      if (OpenFace* f = face(font, i)) return f;
    return nullptr;
  }

  // The first face with a glyph for `code`, and its glyph index.
  OpenFace* faceWith(ResolvedFont& font, char32_t code, FT_UInt* index) {
    // Glyph index 0 means the face lacks the character. Faces after the first match are not
    // opened, so long fallback lists cost nothing until a character needs them.
    for (size_t i = 0; i < font.faces.size(); ++i) {
      OpenFace* f = face(font, i);
      if (!f) continue;
      *index = FT_Get_Char_Index(f->face, code);
      if (*index) return f;
    }
    *index = 0;
    return nullptr;
  }

  // Maps kNoFont and ids out of range to null. The pointer is into a vector that resolve appends
  // to, so it must not be held across a findFont call.
  ResolvedFont* get(FontId id) {
    return id >= 0 && static_cast<size_t>(id) < fonts.size() ? &fonts[static_cast<size_t>(id)]
                                                             : nullptr;
  }
};

GlyphSource& GlyphSource::instance() {
  static GlyphSource source;
  return source;
}

// Constructor and destructor are defined here because unique_ptr needs the complete Impl to delete
// it.
GlyphSource::GlyphSource() = default;
GlyphSource::~GlyphSource() = default;

// Drops the installed lookup and the request cache along with the fonts, so ids handed out earlier
// must be asked for again.
void GlyphSource::reset() { impl_.reset(); }

void GlyphSource::setFontLookup(std::unique_ptr<FontLookup> lookup) {
  impl_ = std::make_unique<Impl>();
  impl_->lookup = std::move(lookup);
  // Stays false for a null lookup, which makes the next resolve create the fontconfig one.
  impl_->lookupTried = impl_->lookup != nullptr;
}

FontId GlyphSource::findFont(const std::string& family, bool bold, bool italic,
                             const std::string& file) {
  if (!impl_) impl_ = std::make_unique<Impl>();
  // Bold "Arial" without a file gives "Arial|b|". A result of kNoFont is cached under its key as
  // well, so a missing font is not searched for again.
  const std::string key = family + "|" + (bold ? "b" : "") + (italic ? "i" : "") + "|" + file;
  auto it = impl_->byRequest.find(key);
  if (it != impl_->byRequest.end()) return it->second;
  if (impl_->byRequest.size() >= kMaxFonts) {
    if (!impl_->budgetLogged)
      log("fonts: more than %zu different fonts asked for; '%s' and later ones use the default",
          kMaxFonts, family.c_str());
    impl_->budgetLogged = true;
    // Resolved once, outside the count.
    if (impl_->defaultFont == kNoFont) impl_->defaultFont = resolve("", false, false, "");
    return impl_->defaultFont;
  }
  FontId id = resolve(family, bold, italic, file);
  impl_->byRequest[key] = id;
  return id;
}

FontId GlyphSource::resolve(const std::string& family, bool bold, bool italic,
                            const std::string& file) {
  // Marked before the attempt, so a fontconfig that does not start is asked only once; explicit
  // font files still work without a lookup.
  if (!impl_->lookupTried) {
    impl_->lookupTried = true;
    impl_->lookup = createFontconfigLookup();
  }
  ResolvedFont font;
  font.bold = bold;
  font.italic = italic;
  if (!file.empty()) font.faces.push_back(FontFace{file, 0, false});
  // A file still gets the fallbacks, for the characters it lacks.
  if (impl_->lookup) {
    std::vector<FontFace> more = impl_->lookup->candidates(family, bold, italic, kMaxFaces);
    for (FontFace& f : more) font.faces.push_back(std::move(f));
  }
  FontId id = kNoFont;
  if (font.faces.empty()) {
    log("fonts: no font found for '%s'", family.c_str());
  } else {
    font.open.assign(font.faces.size(), nullptr);
    font.tried.assign(font.faces.size(), false);
    // The id is the index the font is about to take. Fonts are only appended, so ids stay valid
    // until the Impl is replaced or reset.
    id = static_cast<FontId>(impl_->fonts.size());
    impl_->fonts.push_back(std::move(font));
  }
  return id;
}

namespace {

// Skips the FreeType call when the face already has this size. Callers pass 1 to 512, so the
// stored 0 never matches.
bool setPixelSize(OpenFace* f, int pixelSize) {
  if (f->pixelSize == pixelSize) return true;
  if (FT_Set_Pixel_Sizes(f->face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;
  f->pixelSize = pixelSize;
  return true;
}

}  // namespace

bool GlyphSource::lineMetrics(FontId id, int pixelSize, LineMetrics* out) {
  ResolvedFont* font = impl_ ? impl_->get(id) : nullptr;
  OpenFace* f = font ? impl_->primary(*font) : nullptr;
  if (!f || pixelSize < 1 || pixelSize > 512 || !setPixelSize(f, pixelSize)) return false;
  const FT_Size_Metrics& m = f->face->size->metrics;
  // FreeType's metrics are in 1/64 pixel, and adding 63 before the shift rounds up: 701 becomes
  // 764 >> 6 = 11. The descender is negative there, so it is negated first: -150 gives 213 >> 6 =
  // 3.
  out->ascender = static_cast<int>((m.ascender + 63) >> 6);
  out->descender = static_cast<int>((-m.descender + 63) >> 6);
  out->lineHeight =
      std::max(static_cast<int>((m.height + 63) >> 6), out->ascender + out->descender);
  return true;
}

bool GlyphSource::rasterGlyph(FontId id, char32_t code, int pixelSize, RasterGlyph* out) {
  *out = RasterGlyph();
  ResolvedFont* font = impl_ ? impl_->get(id) : nullptr;
  if (!font || pixelSize < 1 || pixelSize > 512) return false;
  FT_UInt index = 0;
  OpenFace* f = impl_->faceWith(*font, code, &index);
  if (!f) f = impl_->primary(*font);  // its missing-glyph box
  if (!f || !setPixelSize(f, pixelSize)) return false;
  // From here on a glyph that cannot be loaded or drawn still returns true, with empty coverage
  // and whatever advance was reached.
  if (FT_Load_Glyph(f->face, index, FT_LOAD_NO_BITMAP) != 0) return true;
  FT_GlyphSlot slot = f->face->glyph;
  out->advance = static_cast<int>((slot->advance.x + 32) >> 6);
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return true;
  // Fonts such as the CJK one have no bold face: thicken the outline instead.
  if (font->bold && !f->bold) {
    // One 24th of the pixel size, in 1/64 pixel: size 24 gives 64, one pixel, and the advance
    // grows by 1. At size 11 it is 29, and the advance, rounded to nearest, does not grow.
    const FT_Pos embolden = static_cast<FT_Pos>(pixelSize * 64 / 24.0f);
    FT_Outline_Embolden(&slot->outline, embolden);
    out->advance += static_cast<int>((embolden + 32) >> 6);
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0 ||
      slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
    return true;
  out->left = slot->bitmap_left;
  out->top = slot->bitmap_top;
  out->width = static_cast<int>(slot->bitmap.width);
  out->rows = static_cast<int>(slot->bitmap.rows);
  out->coverage.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->rows));
  // Copied row by row because FreeType's pitch, the byte step between rows, may differ from the
  // width, while coverage is tightly packed.
  for (int y = 0; y < out->rows; ++y)
    std::memcpy(&out->coverage[static_cast<size_t>(y) * static_cast<size_t>(out->width)],
                slot->bitmap.buffer + static_cast<ptrdiff_t>(y) * slot->bitmap.pitch,
                static_cast<size_t>(out->width));
  return true;
}

bool GlyphSource::outlineGlyph(FontId id, char32_t code, OutlineVisitor& visitor, float* advance,
                               OutlineBox* box) {
  ResolvedFont* font = impl_ ? impl_->get(id) : nullptr;
  if (!font || code == 0) return false;
  FT_UInt index = 0;
  OpenFace* f = impl_->faceWith(*font, code, &index);
  // Unlike rasterGlyph, there is no fallback to a missing-glyph box.
  if (!f) return false;
  if (FT_Load_Glyph(f->face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) !=
          0 ||
      f->face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return false;
  // Zero makes the next setPixelSize set the size again instead of relying on the cached one.
  f->pixelSize = 0;  // the unscaled load does not change the size, but say nothing of it
  FT_Outline* outline = &f->face->glyph->outline;
  const double units = f->face->units_per_EM ? f->face->units_per_EM : 1024.0;
  // The same 24th of the EM as in rasterGlyph, but in font units: 85 for an EM of 2048. It must
  // come before decomposing and measuring, so both see the thickened shape.
  if (font->bold && !f->bold) FT_Outline_Embolden(outline, static_cast<FT_Pos>(units / 24));
  Decomposer d;
  d.visitor = &visitor;
  d.scale = 1024.0 / units;
  FT_Outline_Funcs funcs = {moveTo, lineTo, conicTo, cubicTo, 0, 0};
  // On failure the visitor may already have received part of the outline, while box and advance
  // are left unset.
  if (FT_Outline_Decompose(outline, &funcs, &d) != 0) return false;
  FT_BBox cbox;
  FT_Outline_Get_CBox(outline, &cbox);
  box->xMin = d.x(cbox.xMin);
  box->xMax = d.x(cbox.xMax);
  // Flipping y swaps the extremes. With a 2048-unit EM the scale is 0.5, so font values from -400
  // to 1500 become yMin -750 and yMax 200.
  box->yMin = d.y(cbox.yMax);
  box->yMax = d.y(cbox.yMin);
  *advance = static_cast<float>(f->face->glyph->metrics.horiAdvance * d.scale);
  return true;
}

void GlyphSource::splitStyle(const std::string& name, std::string* family, bool* bold,
                             bool* italic) {
  *family = name;
  *bold = false;
  *italic = false;
  size_t dash = name.rfind('-');
  if (dash == std::string::npos || dash == 0) return;
  std::string lower;
  for (char c : name.substr(dash + 1))
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const struct {
    const char* name;
    bool bold, italic;
  } kStyles[] = {{"bold", true, false},      {"italic", false, true},     {"oblique", false, true},
                 {"bolditalic", true, true}, {"boldoblique", true, true}, {"regular", false, false},
                 {"roman", false, false},    {"normal", false, false},    {"light", false, false},
                 {"medium", false, false}};
  // Only a suffix in the table is cut off: "Arial-Regular" becomes "Arial" with no flags, while
  // "Noto-Sans" keeps its whole name.
  for (const auto& s : kStyles) {
    if (lower == s.name) {
      *family = name.substr(0, dash);
      *bold = s.bold;
      *italic = s.italic;
      return;
    }
  }
}

void GlyphSource::decodeUtf8(const std::string& s, std::vector<char32_t>* out) {
  out->clear();
  out->reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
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
      out->push_back(0xFFFD);
      ++i;
      continue;
    }
    // The lead byte promises more bytes than remain, so one U+FFFD ends the output: a final E4 B8
    // gives a single replacement.
    if (i + len > n) {
      out->push_back(0xFFFD);
      break;
    }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits: E4 B8 AD goes 0x4, 0x138, 0x4E2D.
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Smallest code point allowed for each sequence length, indexed by len; anything lower is
    // overlong, such as C0 80 for 0.
    static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out->push_back(0xFFFD);
      // A complete but forbidden sequence is skipped whole. After a bad continuation byte only the
      // lead is skipped, so E4 41 42 yields U+FFFD, then A and B.
      i += ok ? len : 1;
      continue;
    }
    out->push_back(cp);
    i += len;
  }
}

}  // namespace graphics
}  // namespace engine
